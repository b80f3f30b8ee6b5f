// The selection's transforms on the map of the main window: a band selects regions, the box's
// handles scale (Shift: one factor) and turn (Shift: steps of 15°) about the pivot, the numeric
// dialog moves, turns and scales, the flips mirror; the chosen vertices alone when there are
// some. Points are checked exactly (the view and the coordinates are chosen so that every
// result is a float without rounding), y never changes, each change is one undo step, a drag
// changes nothing until its release and Escape drops it, and undo gives back the bytes saved.
#include "appfixture.h"

#include "documentedit.h"
#include "regionmapview.h"
#include "regionpage.h"
#include "transformdialog.h"
#include "zonewrightdlg.h"

#include "region/region.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUndoStack>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using Handle = TransformTool::Handle;
using Points = std::vector<Vector3>;

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each point's (x, z) through `f`, y kept.
Points Mapped(Points points, const std::function<QPointF(double, double)>& f) {
    for (Vector3& p : points) {
        const QPointF to = f(p.x, p.z);
        p.x = float(to.x());
        p.z = float(to.y());
    }
    return points;
}

} // namespace

class TestMapTransform : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ScriptedDialog> dlg;

    RegionPage* page() const { return dlg->RegionView(); }
    RegionMapView* map() const { return dlg->RegionView()->Map(); }
    const Region& document() const { return *dlg->Document(); }
    QUndoStack* Stack() const { return map()->Edit()->Stack(); }

    Points AllPoints() const {
        Points all;
        for (const Region* region : document().allRegions)
            for (const Vector3& p : region->points)
                all.push_back(p);
        return all;
    }
    static bool Same(const Points& a, const Points& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector3)) == 0;
    }
    QList<int> ListRows() const { return SelectedRows(page()->List()); }
    // The widget pixel nearest a handle.
    QPoint HandleAt(Handle handle) const {
        const std::optional<QPointF> at = map()->TransformHandle(handle);
        return at ? at->toPoint() : QPoint(-100, -100);
    }
    QPoint W(double x, double z) const { return map()->ToWidget(QPointF(x, z)).toPoint(); }
    // A press, moves and a release, with the keys held throughout.
    void Drag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(map(), Qt::LeftButton, mods, from);
        for (int i = 1; i <= 4; ++i) {
            QMouseEvent move(QEvent::MouseMove, QPointF(from + (to - from) * i / 4),
                             map()->mapToGlobal(QPointF(from + (to - from) * i / 4)), Qt::NoButton,
                             Qt::LeftButton, mods);
            QApplication::sendEvent(map(), &move);
        }
        QTest::mouseRelease(map(), Qt::LeftButton, mods, to);
    }
    // Every region selected by a band from empty ground around them all.
    void SelectAllByBand() {
        Drag(W(-400, -400), W(450, 450));
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0, 1, 2}));
    }
    // Answers the next modal transform dialog: types the fields' values (objectName, text),
    // then clicks 确定.
    void AnswerDialog(const QList<std::pair<const char*, QString>>& fields) {
        QTimer::singleShot(0, this, [fields] {
            auto* dialog = qobject_cast<TransformDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            for (const auto& [name, text] : fields) {
                auto* field = dialog->findChild<QDoubleSpinBox*>(QLatin1String(name));
                QVERIFY(field);
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, text);
            }
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
    }

private slots:
    void init() {
        path = WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText());
        dlg = std::make_unique<ScriptedDialog>(QStringList{path});
        ShowAndOpen(*dlg, QSize(1300, 760));
        if (QTest::currentTestFailed()) return;
        QVERIFY(map()->width() >= 400 && map()->height() >= 420);
        // Every region in view at a quarter pixel per unit, the regions' box centre (50, 50)
        // on the pixel (150, 200).
        map()->SetView(0.25, QPointF(137.5, 187.5));
        map()->setFocus();
    }
    void cleanup() { dlg.reset(); }

    void aBandSelectsAndTheHintSaysSo() {
        // Over empty ground the hint line says what a drag does there.
        QTest::mouseMove(map(), W(-400, -400));
        QVERIFY2(map()->Hint().contains(QStringLiteral("框选")), qPrintable(map()->Hint()));
        SelectAllByBand();
        QCOMPARE(ListRows(), QList<int>({0, 1, 2}));
        QCOMPARE(Stack()->count(), 0);
        // The box's handles say what they do.
        QTest::mouseMove(map(), HandleAt(Handle::Rotate));
        QVERIFY2(map()->Hint().contains(QStringLiteral("旋转")), qPrintable(map()->Hint()));
        // A band over the first two only, in the list and the map alike.
        Drag(W(-400, -400), W(450, 150));
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0, 2}));
        QCOMPARE(ListRows(), QList<int>({0, 2}));
        // The list's selection is the map's: its three rows give the box the handles.
        QTableView* list = page()->List();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          list->visualRect(list->model()->index(2, 0)).center());
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0, 1, 2}));
        map()->SetView(0.25, QPointF(137.5, 187.5)); // the list centred its choice
        QCOMPARE(map()->Pivot(), QPointF(50, 50));
        QCOMPARE(HandleAt(Handle::BottomRight), QPoint(246, 296)); // (245.5, 295.5)
    }

    // Each row: what the user does to the three regions selected, and where every point lands.
    void transformsOfTheSelection_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Shift-drag on the rotate handle: 90°") << 0;
        QTest::newRow("the dialog: 90°") << 1;
        QTest::newRow("Shift-drag on a corner: twice the size") << 2;
        QTest::newRow("the dialog: moved, turned back, halved about the origin") << 3;
        QTest::newRow("Shift+H mirrors x") << 4;
        QTest::newRow("the map's menu mirrors z") << 5;
        QTest::newRow("the arrow keys move one grid step, Shift ten") << 6;
        QTest::newRow("drag one of them") << 7;
    }
    void transformsOfTheSelection() {
        QFETCH(int, how);
        SelectAllByBand();
        const Points start = AllPoints();
        const QByteArray saved = FileBytes(path);
        std::function<QPointF(double, double)> expected;
        int steps = 1;
        switch (how) {
        case 0: {
            // From above the pivot to its right: a quarter turn clockwise on the map.
            const QPoint pivot = W(50, 50);
            QCOMPARE(pivot, QPoint(150, 200));
            Drag(HandleAt(Handle::Rotate), pivot + QPoint(150, 3), Qt::ShiftModifier);
            expected = [](double x, double z) { return QPointF(100 - z, x); };
            break;
        }
        case 1:
            AnswerDialog({{"angleField", QStringLiteral("90")}});
            QTest::keyClick(map(), Qt::Key_T, Qt::ControlModifier);
            expected = [](double x, double z) { return QPointF(100 - z, x); };
            break;
        case 2: {
            // The press near the corner, the release twice as far from the pivot (150, 200).
            const QPoint press(245, 295);
            QVERIFY((HandleAt(Handle::BottomRight) - press).manhattanLength() <= 2);
            Drag(press, press * 2 - QPoint(150, 200), Qt::ShiftModifier);
            expected = [](double x, double z) { return QPointF(2 * x - 50, 2 * z - 50); };
            break;
        }
        case 3:
            AnswerDialog({{"dxField", QStringLiteral("10")},
                          {"dzField", QStringLiteral("-20")},
                          {"angleField", QStringLiteral("-180")},
                          {"factorField", QStringLiteral("0.5")},
                          {"centreXField", QStringLiteral("0")},
                          {"centreZField", QStringLiteral("0")}});
            // From the list's menu, which the map's selection shares.
            QVERIFY(page()->List()->actions().contains(dlg->CommandAction(Command::Transform)));
            QVERIFY(dlg->CommandAction(Command::Transform)->isEnabled());
            dlg->CommandAction(Command::Transform)->trigger();
            expected = [](double x, double z) { return QPointF(10 - x / 2, -20 - z / 2); };
            break;
        case 4:
            QTest::keyClick(map(), Qt::Key_H, Qt::ShiftModifier);
            expected = [](double x, double z) { return QPointF(100 - x, z); };
            break;
        case 5: {
            QAction* flip = dlg->CommandAction(Command::FlipAcrossZ);
            QVERIFY(dlg->MapMenu()->actions().contains(flip));
            QVERIFY(flip->toolTip().contains(QStringLiteral("Shift+V")));
            flip->trigger();
            expected = [](double x, double z) { return QPointF(x, 100 - z); };
            break;
        }
        case 6:
            map()->SetGridStep(5);
            QTest::keyClick(map(), Qt::Key_Right);
            QTest::keyClick(map(), Qt::Key_Up, Qt::ShiftModifier);
            expected = [](double x, double z) { return QPointF(x + 5, z - 50); };
            steps = 2;
            break;
        case 7: {
            // Inside the triangle (-300, -300), (-100, -300), (-200, -100), by (40, -20).
            const QPoint from = W(-200, -250);
            Drag(from, from + QPoint(10, -5));
            expected = [](double x, double z) { return QPointF(x + 40, z - 20); };
            break;
        }
        }
        QTRY_COMPARE(Stack()->count(), steps);
        QVERIFY(Same(AllPoints(), Mapped(start, expected)));
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0, 1, 2}));
        // Saved, the file changes; undone and saved again, it is as it was.
        QVERIFY(dlg->OnSave());
        QVERIFY(FileBytes(path) != saved);
        while (Stack()->canUndo())
            Stack()->undo();
        QVERIFY(Same(AllPoints(), start));
        QVERIFY(dlg->OnSave());
        QCOMPARE(FileBytes(path), saved);
    }

    void aDragChangesNothingUntilItsReleaseAndEscapeDropsIt() {
        SelectAllByBand();
        const Points start = AllPoints();
        const QImage before = map()->grab().toImage();
        const QPoint press(245, 295);
        QTest::mousePress(map(), Qt::LeftButton, {}, press);
        QTest::mouseMove(map(), press + QPoint(30, 30));
        QTest::mouseMove(map(), press + QPoint(60, 40));
        // The preview shows; the document is as it was.
        QVERIFY(map()->grab().toImage() != before);
        QVERIFY(Same(AllPoints(), start));
        QTest::keyClick(map(), Qt::Key_Escape);
        QTest::mouseRelease(map(), Qt::LeftButton, {}, press + QPoint(60, 40));
        QVERIFY(Same(AllPoints(), start));
        QCOMPARE(Stack()->count(), 0);
        QCOMPARE(map()->grab().toImage(), before);
        // Without Shift the corner scales across and down apart: 2 across, 1 down.
        Drag(press, QPoint(340, 295));
        QCOMPARE(Stack()->count(), 1);
        QVERIFY(Same(AllPoints(),
                     Mapped(start, [](double x, double z) { return QPointF(2 * x - 50, z); })));
    }

    void thePivotIsPlacedAndTheChosenVerticesTurnAlone() {
        // The square's right-hand corners (400, 200) and (400, 400), chosen by Shift-clicks.
        QTest::mouseClick(map(), Qt::LeftButton, {}, W(300, 300));
        QCOMPARE(map()->SelectedRegion(), 1);
        QTest::mouseClick(map(), Qt::LeftButton, Qt::ShiftModifier, W(400, 200));
        QTest::mouseClick(map(), Qt::LeftButton, Qt::ShiftModifier, W(400, 400));
        QCOMPARE(map()->SelectedVertices(), QVector<int>({1, 2}));
        QCOMPARE(map()->Pivot(), QPointF(400, 300));
        // The pivot dragged onto the square's corner (200, 400), which it snaps to.
        map()->SetVertexSnap(true);
        // Escape puts it back.
        QTest::mousePress(map(), Qt::LeftButton, {}, HandleAt(Handle::Pivot));
        QTest::mouseMove(map(), W(300, 300));
        QTest::mouseMove(map(), W(300, 350));
        QTest::keyClick(map(), Qt::Key_Escape);
        QTest::mouseRelease(map(), Qt::LeftButton, {}, W(300, 350));
        QCOMPARE(map()->Pivot(), QPointF(400, 300));
        Drag(HandleAt(Handle::Pivot), W(200, 400) + QPoint(2, -1));
        QCOMPARE(map()->Pivot(), QPointF(200, 400));
        QCOMPARE(Stack()->count(), 0);
        const Points start = AllPoints();
        AnswerDialog({{"angleField", QStringLiteral("-90")}});
        QTest::keyClick(map(), Qt::Key_T, Qt::ControlModifier);
        QTRY_COMPARE(Stack()->count(), 1);
        // About (200, 400) a quarter turn back: (x, z) to (z - 200, 600 - x).
        Points expected = start;
        expected[4] = {0, 5, 200};
        expected[5] = {200, 5, 200};
        QVERIFY(Same(AllPoints(), expected));
        QCOMPARE(map()->SelectedVertices(), QVector<int>({1, 2}));
        // The arrows move the chosen vertices, and with topological editing the square's
        // corner (200, 200), on which the second now lies.
        map()->SetGridStep(10);
        QVERIFY(map()->SharedBorders());
        QTest::keyClick(map(), Qt::Key_Left);
        QCOMPARE(Stack()->count(), 2);
        expected[3].x -= 10;
        expected[4].x -= 10;
        expected[5].x -= 10;
        QVERIFY(Same(AllPoints(), expected));
        Stack()->undo();
        Stack()->undo();
        QVERIFY(Same(AllPoints(), start));
    }

    void aPlacedPivotGoesWithOneRegionDragged() {
        map()->SetVertexSnap(false); // the moves land where the mouse puts them
        QTest::mouseClick(map(), Qt::LeftButton, {}, W(300, 300));
        QCOMPARE(map()->SelectedRegion(), 1);
        Drag(HandleAt(Handle::Pivot), W(282, 322));
        QCOMPARE(map()->Pivot(), QPointF(282, 322));
        // The square's inside dragged 40 pixels across and 20 down: 160 and 80 map units.
        Drag(W(340, 340), W(340, 340) + QPoint(40, 20));
        QCOMPARE(Stack()->count(), 1);
        QCOMPARE(map()->Pivot(), QPointF(442, 402));
    }
};

ZW_APP_TEST_MAIN(TestMapTransform)
#include "test_maptransform.moc"
