// Several regions selected at once, in the region list and on the map, and moved together by
// the arrow keys and by a drag: one selection across both, points checked exactly, each move
// one undo step that undo takes back; Ctrl+A takes the regions both the map and the list show.
#include "appfixture.h"

#include "documentedit.h"
#include "documentpanel.h"
#include "map/mapdisplay.h"
#include "regionmapview.h"
#include "regionpage.h"
#include "zonewrightdlg.h"

#include "region/region.h"

#include <QTableView>
#include <QTableWidget>
#include <QUndoStack>

#include <cstring>
#include <vector>

class TestMapSelection : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<ScriptedDialog> dlg;

    RegionPage* page() const { return dlg->RegionView(); }
    RegionMapView* map() const { return dlg->RegionView()->Map(); }
    const Region& document() const { return *dlg->Document(); }
    QUndoStack* Stack() const { return page()->Map()->Edit()->Stack(); }

    // The widget pixel at the middle of a region's points.
    QPoint Centre(int index) const {
        const Region* region = document().allRegions[uint32_t(index)];
        QPointF sum;
        for (uint32_t i = 0; i < region->points.size(); ++i)
            sum += QPointF(region->points[i].x, region->points[i].z);
        return map()->ToWidget(sum / region->points.size()).toPoint();
    }
    // Every region's points, in order.
    std::vector<Vector3> Points() const {
        std::vector<Vector3> all;
        for (uint32_t r = 0; r < document().allRegions.size(); ++r)
            for (const Vector3& p : document().allRegions[r]->points)
                all.push_back(p);
        return all;
    }
    static bool Same(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector3)) == 0;
    }
    // The points as they were, each moved by (dx, dz), y kept.
    static std::vector<Vector3> Moved(std::vector<Vector3> points, float dx, float dz) {
        for (Vector3& p : points) {
            p.x += dx;
            p.z += dz;
        }
        return points;
    }
    QList<int> ListRows() const { return SelectedRows(page()->List()); }
    // The record panel's value of a field, as shown.
    QString PanelValue(const QString& field) const {
        const QTableWidget* table = dlg->DocumentView()->RecordTable();
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == field) return table->item(row, 1)->text();
        return QStringLiteral("(none)");
    }
    void ClickRow(int row, Qt::KeyboardModifiers mods) {
        QTableView* list = page()->List();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, rect.center());
    }

private slots:
    void init() {
        QSettings().remove(QStringLiteral("Map/Display")); // a test hides a type
        const QString path = WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText());
        dlg = std::make_unique<ScriptedDialog>(QStringList{path});
        ShowAndOpen(*dlg, QSize(1100, 700));
        if (QTest::currentTestFailed()) return;
        map()->FitAll();
    }
    void cleanup() { dlg.reset(); }

    void oneSelectionAcrossListAndMap() {
        using Sel = QVector<int>;
        // In the list: a click, Ctrl-click, Shift-click.
        ClickRow(0, {});
        ClickRow(2, Qt::ControlModifier);
        QCOMPARE(map()->SelectedRegions(), Sel({0, 2}));
        QCOMPARE(page()->SelectedRegion(), 2);
        // Regions 0 and 2: 3 points each, types 0 and 7.
        QVERIFY(dlg->DocumentView()->RecordTitle().endsWith(QStringLiteral("2 个区域")));
        QCOMPARE(PanelValue(QStringLiteral("点数")), QStringLiteral("3"));
        QCOMPARE(PanelValue(QStringLiteral("类型")), QStringLiteral("多个值"));
        QCOMPARE(PanelValue(QStringLiteral("名称")), QStringLiteral("多个值"));
        ClickRow(0, Qt::ShiftModifier);
        QCOMPARE(map()->SelectedRegions(), Sel({0, 1, 2}));
        QVERIFY(dlg->DocumentView()->RecordTitle().endsWith(QStringLiteral("3 个区域")));
        QCOMPARE(PanelValue(QStringLiteral("点数")), QStringLiteral("多个值"));
        // On the map: a click selects one alone, Ctrl- and Shift-click add, Ctrl-click again
        // takes out; the list follows.
        map()->FitAll();
        QTest::mouseClick(map(), Qt::LeftButton, {}, Centre(1));
        QCOMPARE(map()->SelectedRegions(), Sel({1}));
        QCOMPARE(ListRows(), QList<int>({1}));
        QTest::mouseClick(map(), Qt::LeftButton, Qt::ControlModifier, Centre(0));
        QTest::mouseClick(map(), Qt::LeftButton, Qt::ShiftModifier, Centre(2));
        QCOMPARE(map()->SelectedRegions(), Sel({0, 1, 2}));
        QCOMPARE(ListRows(), QList<int>({0, 1, 2}));
        QCOMPARE(page()->SelectedRegion(), 2);
        QTest::mouseClick(map(), Qt::LeftButton, Qt::ControlModifier, Centre(0));
        QCOMPARE(map()->SelectedRegions(), Sel({1, 2}));
        QCOMPARE(ListRows(), QList<int>({1, 2}));
        // Ctrl+A on the map, and from the map's menu's action.
        QTest::mouseClick(map(), Qt::LeftButton, {}, Centre(1));
        map()->setFocus();
        QTest::keyClick(map(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(map()->SelectedRegions(), Sel({0, 1, 2}));
        QCOMPARE(ListRows(), QList<int>({0, 1, 2}));
        // And Ctrl+A in the list.
        ClickRow(1, {});
        QCOMPARE(map()->SelectedRegions(), Sel({1}));
        QTest::keyClick(page()->List(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(map()->SelectedRegions(), Sel({0, 1, 2}));
    }

    void selectAllTakesTheShownRegions() {
        // Three thousand small triangles of types 0, 1 and 2 in turn: selecting all of them
        // goes through the list at once.
        constexpr int kRegions = 3000;
        QString text = QStringLiteral("version 8\r\n0\r\n");
        for (int i = 0; i < kRegions; ++i) {
            const int x = i % 60 * 20, z = i / 60 * 20;
            text += QStringLiteral("[region] 区域%1 %2 3 %3 0 %4 %5 0 %4 %3 0 %6\r\n")
                        .arg(i)
                        .arg(i % 3)
                        .arg(x)
                        .arg(z)
                        .arg(x + 10)
                        .arg(z + 10);
        }
        dlg = std::make_unique<ScriptedDialog>(
            QStringList{WriteRegionFile(dir, QStringLiteral("many.clt"), text)});
        QVERIFY(ShowAndOpen(*dlg));
        QVERIFY(dlg->DocumentComplete());
        QCOMPARE(int(document().allRegions.size()), kRegions);
        MapDisplay display = map()->Display();
        display.SetTypeShown(1, false);
        map()->SetDisplay(display);
        const auto ofTypes = [](std::initializer_list<int> types) {
            QVector<int> all;
            for (int i = 0; i < kRegions; ++i)
                if (std::find(types.begin(), types.end(), i % 3) != types.end()) all << i;
            return all;
        };
        // Type 1 is hidden on the map: Ctrl+A there and in the list leaves it out of both.
        map()->setFocus();
        QTest::keyClick(map(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(map()->SelectedRegions(), ofTypes({0, 2}));
        QCOMPARE(ListRows().size(), 2 * kRegions / 3);
        ClickRow(0, {});
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0}));
        QTest::keyClick(page()->List(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(map()->SelectedRegions(), ofTypes({0, 2}));
        // The list's filter leaves out what it hides; a type hidden in both selects nothing,
        // on the map too.
        page()->SetTypeFilter(2);
        QTest::keyClick(page()->List(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(map()->SelectedRegions(), ofTypes({2}));
        QCOMPARE(ListRows().size(), kRegions / 3);
        page()->SetTypeFilter(1);
        QTest::keyClick(page()->List(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(map()->SelectedRegions(), QVector<int>());
        QVERIFY(ListRows().isEmpty());
    }

    void theSelectionMovesByKeysAndByDrag() {
        map()->FitAll();
        QTest::mouseClick(map(), Qt::LeftButton, {}, Centre(0));
        QTest::mouseClick(map(), Qt::LeftButton, Qt::ControlModifier, Centre(1));
        QTest::mouseClick(map(), Qt::LeftButton, Qt::ControlModifier, Centre(2));
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0, 1, 2}));
        map()->SetGridStep(10);
        map()->setFocus();
        const std::vector<Vector3> start = Points();
        const int steps = Stack()->count();
        const QPointF origin = map()->ToWidget(QPointF(0, 0));
        struct Case {
            int key;
            Qt::KeyboardModifiers mods;
            float dx, dz;
        } cases[] = {
            {Qt::Key_Right, {}, 10, 0},
            {Qt::Key_Left, {}, -10, 0},
            {Qt::Key_Up, {}, 0, -10},
            {Qt::Key_Down, Qt::ShiftModifier, 0, 100},
        };
        for (const Case& c : cases) {
            const std::vector<Vector3> before = Points();
            QTest::keyClick(map(), Qt::Key(c.key), c.mods);
            QVERIFY(Same(Points(), Moved(before, c.dx, c.dz)));
        }
        QCOMPARE(Stack()->count(), steps + 4);
        QCOMPARE(map()->ToWidget(QPointF(0, 0)), origin); // the keys did not pan
        for (int i = 0; i < 4; ++i)
            Stack()->undo();
        QVERIFY(Same(Points(), start));

        // A drag of one of them moves all three, snapped to the grid, one step on release.
        map()->SetGridSnap(true);
        const QPoint from = Centre(1);
        const QPoint to = from + map()->ToWidget(QPointF(40, -20)).toPoint() -
                          map()->ToWidget(QPointF(0, 0)).toPoint();
        QTest::mousePress(map(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(map(), from + (to - from) * i / 4);
        // While it runs the document is as it was.
        QVERIFY(Same(Points(), start));
        QTest::mouseRelease(map(), Qt::LeftButton, {}, to);
        QVERIFY(Same(Points(), Moved(start, 40, -20)));
        QCOMPARE(Stack()->count(), steps + 1);
        Stack()->undo();
        QVERIFY(Same(Points(), start));
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0, 1, 2}));
    }
};

ZW_APP_TEST_MAIN(TestMapSelection)
#include "test_mapselection.moc"
