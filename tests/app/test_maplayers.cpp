// The map's layers: a region type, the transport boxes and the grid hidden and shown through
// the layers menu (and remembered for the next window), every transport box drawn with its
// label, labels of every kind placed without overlapping each other, the marks or the legend
// (also after a pan), the regions coloured by height with the key Y, and the cursor's height
// inside the selected region.
#include "appfixture.h"

#include "map/mapdisplay.h"
#include "map/mapheights.h"
#include "map/maplayer.h"
#include "map/mappalette.h"
#include "map/mapviewport.h"
#include "maplayersmenu.h"
#include "regionmapview.h"
#include "regionpage.h"

#include "region/region.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QRegularExpression>
#include <QTableView>

#include <cmath>
#include <memory>

namespace {

// A version-8 file: a square whose corners rise 0, 10, 20, 10 (type 0), and twelve regions of
// type 3 stacked 3 units apart, each with room for its name but each name over its
// neighbours', among them a transport box and two buildings.
QString CrowdedText() {
    QString text = QStringLiteral("version 8\r\n0\r\n"
                                  "[region] 坡地 0 4 0 0 0 100 10 0 100 20 100 0 10 100\r\n");
    for (int i = 0; i < 12; ++i) {
        const int z = 3 * i;
        text += QStringLiteral("[region] 叠放的区域%1 3 4 200 0 %2 300 0 %2 300 0 %3 200 0 %3\r\n")
                    .arg(i)
                    .arg(z)
                    .arg(z + 40);
    }
    // The box's points are read as vectorB, vectorC, vectorA.
    text += QStringLiteral("[trans] 1 2 3 4 5 210 0 20 230 0 20 250 0 20\r\n"
                           "[GuildBuilding] 1 2 3 212 0 22 0 0 0 0 0 0\r\n"
                           "[GuildBuilding] 1 2 3 214 0 24 0 0 0 0 0 0\r\n");
    return text;
}

} // namespace

class TestMapLayers : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<ScriptedDialog> dlg;

    RegionMapView* map() const { return dlg->RegionView()->Map(); }
    const Region& document() const { return *dlg->Document(); }

    void Open(const QString& text) {
        dlg = std::make_unique<ScriptedDialog>(
            QStringList{WriteRegionFile(dir, QStringLiteral("region.clt"), text)});
        QVERIFY(ShowAndOpen(*dlg));
        QVERIFY(dlg->DocumentComplete());
        map()->FitAll();
    }
    // The map as drawn, at the widget's pixels.
    QImage Picture() const { return map()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QPoint Widget(double x, double z) const { return map()->ToWidget(QPointF(x, z)).toPoint(); }
    // Clicks the entry named `name` of the layers menu, opened as the map's menu opens it.
    void ClickLayer(const QString& name) {
        const QPoint at(map()->width() / 2, map()->height() / 2);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, map()->mapToGlobal(at));
        QApplication::sendEvent(map(), &click);
        QTRY_VERIFY(dlg->MapMenu()->isVisible());
        QVERIFY(dlg->MapMenu()->actions().contains(dlg->CommandAction(Command::Layers)));
        QCOMPARE(dlg->CommandAction(Command::Layers)->menu(), dlg->LayersMenu());
        dlg->MapMenu()->hide();
        MapLayersMenu* menu = dlg->LayersMenu();
        menu->popup(map()->mapToGlobal(at));
        QTRY_VERIFY(menu->isVisible());
        QAction* entry = menu->findChild<QAction*>(name);
        QVERIFY2(entry, qPrintable(name));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QTRY_VERIFY(!menu->isVisible());
    }
    static bool Near(const QColor& a, const QColor& b, int within = 3) {
        return std::abs(a.red() - b.red()) <= within && std::abs(a.green() - b.green()) <= within &&
               std::abs(a.blue() - b.blue()) <= within;
    }

private slots:
    void init() { QSettings().remove(QStringLiteral("Map/Display")); }
    void cleanup() { dlg.reset(); }

    void hidingATypeHidesItsRegionsAndIsRemembered() {
        Open(GoodRegionText());
        // Region 2 (type 7): the triangle (-300, -300), (-100, -300), (-200, -100).
        const QPoint inside = Widget(-200, -250);
        QCOMPARE(map()->OutlineAt(inside), 2);
        const QColor drawn = Picture().pixelColor(inside);
        // A band from empty ground around it selects it while it is shown, not once hidden.
        const auto band = [this] {
            map()->SetSelectedRegions({}, -1);
            const QPoint from = Widget(-320, -320), to = Widget(-80, -80);
            QTest::mousePress(map(), Qt::LeftButton, {}, from);
            for (int i = 1; i <= 4; ++i)
                QTest::mouseMove(map(), from + (to - from) * i / 4);
            QTest::mouseRelease(map(), Qt::LeftButton, {}, to);
            return map()->SelectedRegions();
        };
        QCOMPARE(band(), QVector<int>({2}));
        ClickLayer(QStringLiteral("layerType7"));
        QVERIFY(!map()->Display().ShowsType(7));
        QVERIFY(map()->Display().ShowsType(0));
        QCOMPARE(map()->OutlineAt(inside), -1); // nor hit by a click
        QCOMPARE(band(), QVector<int>());
        const MapPalette& palette = MapPalette::Standard();
        const QList<QColor> ground = {palette.background, palette.gridLine, palette.gridAxis};
        const QColor hidden = Picture().pixelColor(inside);
        QVERIFY(ground.contains(hidden));
        QVERIFY(drawn != hidden);
        // Region 1 (type 1) is still drawn.
        QVERIFY(!ground.contains(Picture().pixelColor(Widget(300, 300))));

        // The grid and the boxes go the same way.
        ClickLayer(QStringLiteral("layerGrid"));
        QVERIFY(!map()->Display().grid);
        ClickLayer(QStringLiteral("layerTransports"));
        QVERIFY(!map()->Display().transports);

        // A new window shows what the last one was left showing.
        dlg.reset();
        Open(GoodRegionText());
        QVERIFY(!map()->Display().ShowsType(7));
        QVERIFY(!map()->Display().grid);
        QVERIFY(!map()->Display().transports);
        QVERIFY(ground.contains(Picture().pixelColor(inside)));
        ClickLayer(QStringLiteral("layerAllTypes"));
        QVERIFY(map()->Display().hiddenTypes.empty());
        QCOMPARE(map()->OutlineAt(inside), 2);
    }

    void everyTransportBoxIsDrawnAndLabelled() {
        Open(GoodRegionText());
        // Both boxes and the building near box 0 in view, apart enough for every label.
        map()->SetView(5.0, QPointF(350, 350));
        map()->repaint();
        // No box is selected on its tab, and both are on the map: their labels, their points.
        QStringList labels;
        for (const MapLayer::Label& label : map()->Labels())
            if (label.kind == MapLayer::LabelKind::Transport) labels << label.text;
        labels.sort();
        QCOMPARE(labels, QStringList({QStringLiteral("传送框 0"), QStringLiteral("传送框 1")}));
        QVERIFY(map()->Markers().isEmpty());
        const QColor box = MapPalette::Standard().transport;
        // Box 1: (-10, -20), (-30, -40), (-50, -60), joined: the middle of a leg too.
        const QImage picture = Picture();
        for (const QPointF& p : {QPointF(-10, -20), QPointF(-30, -40), QPointF(-50, -60)})
            QCOMPARE(picture.pixelColor(Widget(p.x(), p.y())), box);
        QVERIFY(Near(picture.pixelColor(Widget(-20, -30)), box, 60));
        ClickLayer(QStringLiteral("layerTransports"));
        QVERIFY(Picture().pixelColor(Widget(-30, -40)) != box);
        for (const MapLayer::Label& label : map()->Labels())
            QVERIFY(label.kind != MapLayer::LabelKind::Transport);
    }

    void labelsOfEveryKindDoNotOverlap() {
        Open(CrowdedText());
        // No label overlaps another, a mark of the buildings and of the box's points, or what
        // the widget draws over the layer (the legend, the grid's numbers); a region's name lies
        // inside its region.
        const auto check = [this](const std::vector<MapLayer::Label>& labels) {
            std::vector<QRectF> taken;
            const QPointF origin = map()->ToWidget(QPointF(0, 0));
            for (const QPointF& p : {QPointF(212, 22), QPointF(214, 24), QPointF(210, 20),
                                     QPointF(230, 20), QPointF(250, 20)})
                taken.push_back(QRectF(map()->ToWidget(p) - origin - QPointF(3, 3), QSizeF(6, 6)));
            MapViewport view;
            view.SetSize(map()->size());
            view.Set(map()->Scale(), origin);
            QVERIFY(!map()->LegendRect().isEmpty());
            taken.push_back(QRectF(map()->LegendRect()).translated(-origin));
            for (const MapLayer::GridLabel& grid : MapLayer::GridLabels(view, map()->font()))
                taken.push_back(grid.rect.translated(-origin));
            for (size_t i = 0; i < labels.size(); ++i) {
                for (size_t j = i + 1; j < labels.size(); ++j)
                    QVERIFY2(!labels[i].rect.intersects(labels[j].rect),
                             qPrintable(labels[i].text + QStringLiteral(" / ") + labels[j].text));
                for (const QRectF& mark : taken)
                    QVERIFY2(!labels[i].rect.intersects(mark), qPrintable(labels[i].text));
                if (labels[i].kind != MapLayer::LabelKind::Region) continue;
                QRectF bounds;
                for (const Vector3& p : document().allRegions[uint32_t(labels[i].index)]->points)
                    bounds |=
                        QRectF(map()->ToWidget(QPointF(p.x, p.z)) - origin, QSizeF(0.01, 0.01));
                QVERIFY(bounds.contains(labels[i].rect));
            }
        };
        // The stack of regions, the box and the buildings fill the view.
        map()->SetView(3.0, QPointF(-560, 60));
        map()->repaint();
        int kinds[3] = {0, 0, 0};
        for (const MapLayer::Label& label : map()->Labels())
            ++kinds[int(label.kind)];
        QVERIFY(kinds[int(MapLayer::LabelKind::Region)] >= 3);
        QCOMPARE(kinds[int(MapLayer::LabelKind::Transport)], 1);
        QVERIFY(kinds[int(MapLayer::LabelKind::Building)] >= 1);
        // Each name a stacked region would show overlaps its neighbours': some are left out.
        QVERIFY(kinds[int(MapLayer::LabelKind::Region)] < 12);
        check(map()->Labels());
        // Under the legend in the top right corner and the grid's numbers along the top, at
        // another scale.
        map()->SetView(3.1, QPointF(map()->width() - 830, -20));
        map()->repaint();
        QVERIFY(!map()->Labels().empty());
        check(map()->Labels());
        // A pan places them again: a label dragged with the map under the legend leaves it.
        const QPointF origin = map()->ToWidget(QPointF(0, 0));
        const auto shown = std::find_if(
            map()->Labels().begin(), map()->Labels().end(), [&](const MapLayer::Label& l) {
                return QRectF(map()->rect()).contains(l.rect.translated(origin));
            });
        QVERIFY(shown != map()->Labels().end());
        const QPoint from = shown->rect.translated(origin).center().toPoint();
        const QPoint to = map()->LegendRect().center();
        QTest::mousePress(map(), Qt::MiddleButton, {}, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(map(), from + (to - from) * i / 4);
        QTest::mouseRelease(map(), Qt::MiddleButton, {}, to);
        map()->repaint();
        QCOMPARE(map()->ToWidget(QPointF(0, 0)), origin + QPointF(to - from));
        QVERIFY(!map()->Labels().empty());
        check(map()->Labels());
        // A region renamed in the list shows its new name, in its place.
        const auto labelled = std::find_if(
            map()->Labels().begin(), map()->Labels().end(),
            [](const MapLayer::Label& l) { return l.kind == MapLayer::LabelKind::Region; });
        QVERIFY(labelled != map()->Labels().end());
        const int renamed = labelled->index;
        const QPointF centre = labelled->rect.center();
        TypeIntoCell(dlg->RegionView()->List(), renamed, 0, QStringLiteral("短名"));
        map()->repaint();
        const auto now = std::find_if(
            map()->Labels().begin(), map()->Labels().end(), [renamed](const MapLayer::Label& l) {
                return l.kind == MapLayer::LabelKind::Region && l.index == renamed;
            });
        QVERIFY(now != map()->Labels().end());
        QCOMPARE(now->text, QStringLiteral("短名"));
        QCOMPARE(now->rect.center(), centre);
        check(map()->Labels());

        // Labels off: none.
        ClickLayer(QStringLiteral("layerLabels"));
        map()->repaint();
        QVERIFY(map()->Labels().empty());
    }

    void heightColoursAndTheCursorsHeight() {
        Open(CrowdedText());
        // Heights: the square's mean y is 10, the other regions' 0, so it is at the top of the
        // ramp and they at its bottom.
        MapDisplay bare = map()->Display(); // no grid line under the pixel looked at
        bare.grid = false;
        map()->SetDisplay(bare);
        map()->SetView(2.0, QPointF(60, 60));
        map()->setFocus();
        QTest::keyClick(map(), Qt::Key_Y);
        QVERIFY(map()->Display().heights);
        QVERIFY(dlg->CommandAction(Command::HeightColours)->isChecked());
        map()->repaint();
        const QColor top = MapHeights::StepColour(MapHeights::STEPS - 1);
        QCOMPARE(map()->RegionColour(0), top);
        QCOMPARE(map()->RegionColour(1), MapHeights::StepColour(0));
        QCOMPARE(MapHeights::Colour(10, 0, 10), top);
        QCOMPARE(MapHeights::Colour(5, 0, 10), MapHeights::StepColour(MapHeights::STEPS / 2));
        // Drawn so: the fill over the ground inside the square, the ramp in the legend.
        const QPoint inside = Widget(30, 80);
        const QColor ground = MapPalette::Standard().background;
        const double alpha = MapPalette::Standard().layerFillAlpha / 255.0;
        const QColor fill(int(std::lround(ground.red() * (1 - alpha) + top.red() * alpha)),
                          int(std::lround(ground.green() * (1 - alpha) + top.green() * alpha)),
                          int(std::lround(ground.blue() * (1 - alpha) + top.blue() * alpha)));
        QVERIFY(Near(Picture().pixelColor(inside), fill));
        QVERIFY(!map()->LegendRect().isEmpty());
        QTest::keyClick(map(), Qt::Key_Y);
        QVERIFY(!map()->Display().heights);
        map()->repaint();
        QCOMPARE(map()->RegionColour(0), MapPalette::Standard().TypeColour(0));

        // The cursor's height in the selected square: near a corner about that corner's y, at the
        // centre the four corners weigh the same.
        dlg->RegionView()->SelectRegion(0);
        // The status line says where the cursor is and the height there.
        const QRegularExpression line(
            QStringLiteral("x = (-?[0-9.]+)，z = (-?[0-9.]+)，y ≈ (-?[0-9.]+)"));
        const struct {
            QPointF at;
            double y;
        } rows[] = {{QPointF(50, 50), 10}, {QPointF(99, 99), 20}, {QPointF(99, 1), 10}};
        for (const auto& row : rows) {
            QTest::mouseMove(map(), map()->ToWidget(row.at).toPoint());
            const QString text = dlg->RegionView()->CursorText();
            const QRegularExpressionMatch match = line.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            double expected = 0;
            QVERIFY(MapHeights::HeightAt(*document().allRegions[0], match.captured(1).toDouble(),
                                         match.captured(2).toDouble(), &expected));
            QVERIFY2(std::abs(match.captured(3).toDouble() - expected) <= 0.005, qPrintable(text));
            QVERIFY2(std::abs(expected - row.y) < 0.2, qPrintable(text)); // the pixel's centre
        }
        double y = 0;
        QVERIFY(MapHeights::HeightAt(*document().allRegions[0], 50, 50, &y));
        QCOMPARE(y, 10.0);
        QVERIFY(MapHeights::HeightAt(*document().allRegions[0], 100, 100, &y));
        QCOMPARE(y, 20.0);
        // Off the selected region: no height.
        QTest::mouseMove(map(), Widget(-50, -50));
        QTRY_VERIFY(!dlg->RegionView()->CursorText().contains(QStringLiteral("y ≈")));
        QVERIFY(!map()->HeightAt(QPointF(-50, -50)).has_value());
    }
};

ZW_APP_TEST_MAIN(TestMapLayers)
#include "test_maplayers.moc"
