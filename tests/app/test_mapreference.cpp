// The picture under the map: placed by the map points of two corners typed into its dialog, a
// known pixel drawn at its map point, kept in NAME.zonewright.json beside the region file and
// shown again when the file is opened again; a picture that is gone is said once in the status
// line, and a JSON file there that is not ours is said and left as it was.
#include "appfixture.h"

#include "documentsidecar.h"
#include "map/mappalette.h"
#include "map/mapreference.h"
#include "map/referencetool.h"
#include "maplayersmenu.h"
#include "referenceimagedlg.h"
#include "regionmapview.h"
#include "regionpage.h"

#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <memory>

namespace {

// 40 x 20 pixels, white but for the red pixel (35, 15).
constexpr QPoint kRed(35, 15);
// Placed with its top-left corner at (-400, -400) and its bottom-right at (400, 0): each pixel
// 20 units wide and high.
const MapReferencePlacement kPlaced{QString(), QPointF(-400, -400), QPointF(400, 0), 1.0};

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMapReference : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString regionPath;
    std::unique_ptr<ScriptedDialog> dlg;

    RegionMapView* map() const { return dlg->RegionView()->Map(); }
    QString SidecarPath() const { return dir.filePath(QStringLiteral("region.zonewright.json")); }

    // A shown dialog with the region file open; `spy` (when given) listens from before it opens.
    void Open(std::unique_ptr<QSignalSpy>* spy = nullptr) {
        dlg = std::make_unique<ScriptedDialog>(QStringList{regionPath});
        if (spy) *spy = std::make_unique<QSignalSpy>(map(), &RegionMapView::ReferenceProblem);
        QVERIFY(ShowAndOpen(*dlg));
        map()->FitAll();
        map()->repaint();
    }
    // Opens the picture's dialog from the layers menu.
    ReferenceImageDlg* OpenReferenceDialog() {
        MapLayersMenu* menu = dlg->LayersMenu();
        menu->popup(map()->mapToGlobal(QPoint(20, 20)));
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); })) return nullptr;
        QAction* entry = dlg->CommandAction(Command::ReferenceImage);
        if (!menu->actions().contains(entry)) return nullptr;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        ReferenceImageDlg* found = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            found = dlg->findChild<ReferenceImageDlg*>();
            return found && found->isVisible();
        });
        return shown ? found : nullptr;
    }
    // Types `text` into a field as a user would: everything in it selected, then replaced.
    static void TypeInto(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }

private slots:
    void init() {
        regionPath = WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText());
        QVERIFY(!regionPath.isEmpty());
        QFile::remove(SidecarPath());
    }
    void cleanup() { dlg.reset(); }

    void sidecarPaths_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("sidecar");
        QTest::newRow("file") << "/maps/region.clt"
                              << "/maps/region.zonewright.json";
        QTest::newRow("other name") << "/maps/old.v2.clt"
                                    << "/maps/old.v2.zonewright.json";
        QTest::newRow("package entry") << "/maps/game.pck:test\\maps\\region.clt"
                                       << "/maps/game.region.zonewright.json";
        QTest::newRow("new document") << ""
                                      << "";
    }
    void sidecarPaths() {
        QFETCH(QString, document);
        QFETCH(QString, sidecar);
        QCOMPARE(DocumentSidecar::PathFor(document), sidecar);
    }

    void placedByTwoCornersAndKeptBesideTheFile() {
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.setPixelColor(kRed, Qt::red);
        const QString image = dir.filePath(QStringLiteral("overview.png"));
        QVERIFY(picture.save(image));
        Open();
        ReferenceImageDlg* placing = OpenReferenceDialog();
        QVERIFY(placing);
        TypeInto(placing->FileField(), image);
        const double corners[] = {-400, -400, 400, 0};
        for (int i = 0; i < 4; ++i)
            TypeInto(placing->CornerField(i), QString::number(corners[i]));
        TypeInto(placing->OpacityField(), QStringLiteral("100"));
        QVERIFY(placing->OkButton()->isEnabled());
        QTest::mouseClick(placing->OkButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg->findChild<ReferenceImageDlg*>());

        MapReferencePlacement expected = kPlaced;
        expected.path = image;
        QCOMPARE(map()->Reference().Placement(), expected);
        QVERIFY(map()->Reference().Shown());
        // The red pixel's centre lies at (-400 + 35.5 * 20, -400 + 15.5 * 20).
        const QPointF red(310, -90);
        QCOMPARE(map()->Reference().ToWorld(QPointF(kRed) + QPointF(0.5, 0.5)), red);
        QCOMPARE(map()->Reference().ToPixel(red), QPointF(35.5, 15.5));
        // Drawn there: most of the red pixel's square on the map is red (grid lines cross it).
        map()->FitAll();
        map()->repaint();
        const QImage shown = map()->grab().toImage();
        const QPointF a = map()->ToWidget(red - QPointF(8, 8));
        const QPointF b = map()->ToWidget(red + QPointF(8, 8));
        int reds = 0, all = 0;
        for (int y = int(a.y()) + 1; y < int(b.y()); ++y)
            for (int x = int(a.x()) + 1; x < int(b.x()); ++x, ++all)
                reds += shown.pixelColor(x, y) == QColor(Qt::red);
        QVERIFY2(all > 0 && reds * 10 >= all * 7,
                 qPrintable(QStringLiteral("%1 of %2").arg(reds).arg(all)));

        // Beside the file, the picture named relative to it.
        const QJsonObject json = QJsonDocument::fromJson(FileBytes(SidecarPath())).object();
        QCOMPARE(json[QStringLiteral("format")].toString(), QStringLiteral("zonewright-view"));
        const QJsonObject placed = json[QStringLiteral("referenceImage")].toObject();
        QCOMPARE(placed[QStringLiteral("file")].toString(), QStringLiteral("overview.png"));
        QCOMPARE(placed[QStringLiteral("left")].toDouble(), -400.0);
        QCOMPARE(placed[QStringLiteral("bottom")].toDouble(), 0.0);
        // The region file is as it was.
        QCOMPARE(FileBytes(regionPath), RegionFileBytes(GoodRegionText()));

        // Opened again, the map shows it in the same place.
        dlg.reset();
        Open();
        QCOMPARE(map()->Reference().Placement(), expected);
        QVERIFY(map()->Reference().Shown());
        QCOMPARE(map()->Reference().ToWorld(QPointF(35.5, 15.5)), red);

        // Removed: gone from the map and from the file.
        ReferenceImageDlg* removing = OpenReferenceDialog();
        QVERIFY(removing);
        QVERIFY(removing->RemoveButton()->isEnabled());
        QTest::mouseClick(removing->RemoveButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg->findChild<ReferenceImageDlg*>());
        QVERIFY(!map()->Reference().Placed());
        QVERIFY(!QJsonDocument::fromJson(FileBytes(SidecarPath()))
                     .object()
                     .contains(QStringLiteral("referenceImage")));
    }

    void placedByHandOnTheMap() {
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(dir.filePath(QStringLiteral("overview.png"))));
        const QByteArray json = "{\"format\": \"zonewright-view\", \"version\": 1,\n"
                                " \"referenceImage\": {\"file\": \"overview.png\", \"left\": -400,"
                                " \"top\": -400, \"right\": 400, \"bottom\": 0, \"opacity\": 1}}\n";
        QVERIFY(!WriteFileBytes(dir, QStringLiteral("region.zonewright.json"), json).isEmpty());
        Open();
        QVERIFY(map()->Reference().Shown());
        // From the layers menu.
        MapLayersMenu* menu = dlg->LayersMenu();
        menu->popup(map()->mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(menu->isVisible());
        QAction* adjust = dlg->CommandAction(Command::AdjustReference);
        QVERIFY(adjust->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(adjust).center());
        QTRY_VERIFY(map()->AdjustingReference());

        const auto drag = [this](QPointF from, QPointF to, Qt::KeyboardModifiers mods) {
            QTest::mousePress(map(), Qt::LeftButton, mods, from.toPoint());
            for (int i = 1; i <= 4; ++i)
                QTest::mouseMove(map(), (from + (to - from) * i / 4).toPoint());
            QTest::mouseRelease(map(), Qt::LeftButton, mods, to.toPoint());
        };
        // Inside the picture: it moves whole, by what the mouse moved on the map.
        const QPoint from = map()->ToWidget(QPointF(0, -200)).toPoint();
        const QPoint to = from + QPoint(30, 20);
        const QPointF by = map()->ToWorld(to) - map()->ToWorld(from);
        drag(from, to, {});
        QCOMPARE(map()->Reference().Placement().topLeft, QPointF(-400, -400) + by);
        QCOMPARE(map()->Reference().Placement().bottomRight, QPointF(400, 0) + by);
        QVERIFY(map()->Reference().Shown());
        // The bottom-right corner with Shift: the top-left stays, the proportions (2 : 1) too.
        const QPointF topLeft = map()->Reference().Placement().topLeft;
        const QPointF corner = map()->ReferenceCorner(ReferenceTool::BottomRight);
        drag(corner, corner + QPointF(40, -5), Qt::ShiftModifier);
        const MapReferencePlacement scaled = map()->Reference().Placement();
        QCOMPARE(scaled.topLeft, topLeft);
        const QPointF size = scaled.bottomRight - scaled.topLeft;
        QVERIFY(size.x() > 800);
        QVERIFY(std::abs(size.x() / size.y() - 2.0) < 1e-9);
        // Kept beside the file as placed.
        const QJsonObject placed = QJsonDocument::fromJson(FileBytes(SidecarPath()))
                                       .object()[QStringLiteral("referenceImage")]
                                       .toObject();
        QCOMPARE(placed[QStringLiteral("left")].toDouble(), scaled.topLeft.x());
        QCOMPARE(placed[QStringLiteral("bottom")].toDouble(), scaled.bottomRight.y());
        // Escape stops.
        QTest::keyClick(map(), Qt::Key_Escape);
        QVERIFY(!map()->AdjustingReference());
        QCOMPARE(dlg->questions.asked, QStringList());
    }

    void savedElsewhereThePictureGoesAlong() {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const QString image = dir.filePath(QStringLiteral("blue.png"));
        QVERIFY(picture.save(image));
        const QByteArray json = "{\"format\": \"zonewright-view\", \"version\": 1,\n"
                                " \"referenceImage\": {\"file\": \"blue.png\", \"left\": -400,"
                                " \"top\": -400, \"right\": 400, \"bottom\": 0, \"opacity\": 1}}\n";
        QVERIFY(!WriteFileBytes(dir, QStringLiteral("region.zonewright.json"), json).isEmpty());
        Open();
        QVERIFY(map()->Reference().Shown());
        // 另存为 into a folder below: the new file's sidecar names the picture from there.
        const QString copy = dir.filePath(QStringLiteral("later/season2.clt"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        dlg->questions.saveAsPath = copy;
        QVERIFY(dlg->OnSaveAs());
        const QJsonObject placed =
            QJsonDocument::fromJson(
                FileBytes(dir.filePath(QStringLiteral("later/season2.zonewright.json"))))
                .object()[QStringLiteral("referenceImage")]
                .toObject();
        QCOMPARE(placed[QStringLiteral("file")].toString(), image); // not under that folder
        QCOMPARE(placed[QStringLiteral("right")].toDouble(), 400.0);
        QCOMPARE(FileBytes(SidecarPath()), json); // the old file's is as it was
        // Opened from there, the picture is where it was.
        regionPath = copy;
        dlg.reset();
        Open();
        QVERIFY(map()->Reference().Shown());
        QCOMPARE(map()->Reference().Placement().path, image);
    }

    void missingPictureIsSaidOnce() {
        const QByteArray json = "{\"format\": \"zonewright-view\", \"version\": 1,\n"
                                " \"referenceImage\": {\"file\": \"gone.png\", \"left\": -400,"
                                " \"top\": -400, \"right\": 400, \"bottom\": 0, \"opacity\": 1},\n"
                                " \"later\": [1, 2]}\n";
        QVERIFY(!WriteFileBytes(dir, QStringLiteral("region.zonewright.json"), json).isEmpty());
        std::unique_ptr<QSignalSpy> spy;
        Open(&spy);
        QCOMPARE(spy->count(), 1);
        QVERIFY(spy->first().first().toString().contains(QStringLiteral("gone.png")));
        QVERIFY2(dlg->RegionView()->CursorText().contains(QStringLiteral("找不到参考图")),
                 qPrintable(dlg->RegionView()->CursorText()));
        // Repaints, zooms and pans say nothing more, and no box asks anything.
        map()->SetView(map()->Scale() * 2, QPointF(10, 10));
        map()->repaint();
        QTest::mouseMove(map(), QPoint(50, 50));
        map()->repaint();
        QCOMPARE(spy->count(), 1);
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<QMessageBox*>(widget) && widget->isVisible()));
        // The placement is kept, drawn once the picture is back; the file is untouched.
        QVERIFY(map()->Reference().Placed());
        QVERIFY(!map()->Reference().Shown());
        QCOMPARE(FileBytes(SidecarPath()), json);
        QCOMPARE(dlg->questions.asked, QStringList());
    }

    void sidecarThatIsNotOursIsLeftAlone_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << QByteArray("version 8\n[region] x 0 3\n");
        QTest::newRow("another program's") << QByteArray("{\"format\": \"tiled-map\"}\n");
        QTest::newRow("bad values")
            << QByteArray("{\"format\": \"zonewright-view\", \"referenceImage\": "
                          "{\"file\": \"a.png\", \"left\": 1, \"top\": 1, \"right\": 1}}");
    }
    void sidecarThatIsNotOursIsLeftAlone() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!WriteFileBytes(dir, QStringLiteral("region.zonewright.json"), bytes).isEmpty());
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const QString image = dir.filePath(QStringLiteral("blue.png"));
        QVERIFY(picture.save(image));
        Open();
        const QString said = dlg->RegionView()->CursorText();
        QVERIFY2(said.contains(QStringLiteral("保持不变")), qPrintable(said));
        QVERIFY(!map()->Reference().Placed());
        // A picture placed now is shown but not written there.
        ReferenceImageDlg* placing = OpenReferenceDialog();
        QVERIFY(placing);
        TypeInto(placing->FileField(), image);
        QTest::mouseClick(placing->OkButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg->findChild<ReferenceImageDlg*>());
        QVERIFY(map()->Reference().Shown());
        QCOMPARE(FileBytes(SidecarPath()), bytes);
    }
};

ZW_APP_TEST_MAIN(TestMapReference)
#include "test_mapreference.moc"
