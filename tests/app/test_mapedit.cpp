// Editing on the map with the mouse and the keys: dragging vertices and regions, inserting and
// deleting vertices, selecting several, drawing a region, snapping, and what the map draws
// after edits and undo. Each edit must be one undo step of the document's DocumentEdit.
#include "appfixture.h"

#include "documentedit.h"
#include "map/mappalette.h"
#include "regionmapview.h"
#include "regionpage.h"

#include "region/region.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QUndoStack>

#include <memory>

namespace {

// Region 0: a square of side 100 whose corners rise 0, 10, 20, 30; region 1: a triangle to
// its right; one guild building.
std::unique_ptr<Region> TestDocument() {
    auto document = std::make_unique<Region>();
    document->headerValue = 0;
    AddTestRegion(*document, u"方", 0, {{0, 0, 0}, {100, 10, 0}, {100, 20, 100}, {0, 30, 100}});
    AddTestRegion(*document, u"三角", 1, {{200, 7, 0}, {300, 8, 0}, {250, 9, 100}});
    document->AddGuildBuilding(new GuildBuilding{1, 2, 3, {150, 0, 150}, {0, 0, 0}, {1, 1, 1}});
    return document;
}

bool Near(double a, double b, double within = 1e-3) {
    return std::abs(a - b) <= within;
}

} // namespace

class TestMapEdit : public QObject {
    Q_OBJECT

    std::unique_ptr<Region> document;
    std::unique_ptr<DocumentEdit> edit;
    std::unique_ptr<RegionMapView> map;

    const Region& R(int i) const { return *document->allRegions[uint32_t(i)]; }
    QPoint At(const Vector3& p) const { return map->ToWidget(QPointF(p.x, p.z)).toPoint(); }
    QPoint At(double x, double z) const { return map->ToWidget(QPointF(x, z)).toPoint(); }
    QUndoStack* Stack() const { return edit->Stack(); }
    // The map inside its frame, which shows the focus that only one map can have.
    QRect Inner() const { return map->rect().adjusted(3, 3, -3, -3); }

    // A left-button drag in steps, as a hand moves.
    void Drag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(map.get(), Qt::LeftButton, mods, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(map.get(), from + (to - from) * i / 4);
        QTest::mouseRelease(map.get(), Qt::LeftButton, mods, to);
    }
    // A double click as a window system reports it (press, release, press, double click,
    // release), or as the test library sends it (the double click alone).
    void DoubleClick(const QPoint& at, bool withPresses) {
        if (!withPresses) {
            QTest::mouseDClick(map.get(), Qt::LeftButton, {}, at);
            return;
        }
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, at);
        QTest::mousePress(map.get(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(map.get(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(map.get(), Qt::LeftButton, {}, at);
    }
    void SelectSquare() {
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, At(50, 50));
        QCOMPARE(map->SelectedRegion(), 0);
    }

private slots:
    void init() {
        document = TestDocument();
        edit = std::make_unique<DocumentEdit>();
        edit->SetDocument(document.get());
        map = std::make_unique<RegionMapView>();
        map->resize(600, 400);
        map->SetEdit(edit.get());
        map->show();
        QVERIFY(QTest::qWaitForWindowExposed(map.get()));
        map->setFocus();
    }
    void cleanup() {
        map.reset();
        edit.reset();
        document.reset();
    }

    void dragAVertexUndoAndRedo() {
        SelectSquare();
        const QPoint from = At(R(0).points[1]);
        const QPoint to = from + QPoint(30, 20);
        Drag(from, to);
        QCOMPARE(Stack()->count(), 1); // many moves, one step
        const QPointF world = map->ToWorld(to);
        QVERIFY(Near(R(0).points[1].x, world.x()));
        QVERIFY(Near(R(0).points[1].z, world.y()));
        QCOMPARE(R(0).points[1].y, 10.0f); // a moved vertex keeps its height
        QCOMPARE(R(0).points[0].x, 0.0f);
        QCOMPARE(R(0).points[2].x, 100.0f);
        Stack()->undo();
        QCOMPARE(R(0).points[1].x, 100.0f);
        QCOMPARE(R(0).points[1].z, 0.0f);
        Stack()->redo();
        QVERIFY(Near(R(0).points[1].x, world.x()));
    }

    void dragTheInsideMovesTheRegion() {
        SelectSquare();
        Drag(At(40, 60), At(40, 60) + QPoint(25, -15));
        QCOMPARE(Stack()->count(), 1);
        const double dx = 25 / map->Scale(), dz = -15 / map->Scale();
        const float xs[] = {0, 100, 100, 0}, zs[] = {0, 0, 100, 100};
        for (uint32_t i = 0; i < 4; ++i) {
            QVERIFY(Near(R(0).points[i].x, xs[i] + dx));
            QVERIFY(Near(R(0).points[i].z, zs[i] + dz));
        }
        // Dragging another region's inside pans instead: the document stays.
        const double scale = map->Scale();
        const QPointF before = map->ToWorld(QPointF(10, 10));
        Drag(At(250, 40), At(250, 40) + QPoint(30, 0));
        QCOMPARE(Stack()->count(), 1);
        QVERIFY(Near((before.x() - map->ToWorld(QPointF(10, 10)).x()) * scale, 30, 0.01));
    }

    void doubleClickOnAnEdgeInsertsAVertex_data() {
        QTest::addColumn<bool>("withPresses");
        QTest::newRow("double click alone") << false;
        QTest::newRow("with its presses") << true;
    }
    void doubleClickOnAnEdgeInsertsAVertex() {
        QFETCH(bool, withPresses);
        SelectSquare();
        // Half way along the first edge, from (0, y 0, 0) to (100, y 10, 0).
        DoubleClick(At(50, 0), withPresses);
        QCOMPARE(Stack()->count(), 1);
        QCOMPARE(R(0).points.size(), 5u);
        QVERIFY(Near(R(0).points[1].x, 50, 1 / map->Scale()));
        QVERIFY(Near(R(0).points[1].z, 0));
        QVERIFY(Near(R(0).points[1].y, R(0).points[1].x / 10, 1e-3)); // between 0 and 10
        QCOMPARE(map->SelectedVertices(), QVector<int>{1});
        QCOMPARE(map->SelectedRegion(), 0);
        Stack()->undo();
        QCOMPARE(R(0).points.size(), 4u);
    }

    void deleteSelectedVerticesAndTheRefusal() {
        SelectSquare();
        QTest::mouseDClick(map.get(), Qt::LeftButton, {}, At(50, 0)); // five points
        // Shift-click picks vertices one by one.
        QTest::mouseClick(map.get(), Qt::LeftButton, Qt::ShiftModifier, At(R(0).points[2]));
        QTest::mouseClick(map.get(), Qt::LeftButton, Qt::ShiftModifier, At(R(0).points[3]));
        QCOMPARE(map->SelectedVertices(), (QVector<int>{1, 2, 3}));
        QTest::mouseClick(map.get(), Qt::LeftButton, Qt::ShiftModifier, At(R(0).points[1]));
        QCOMPARE(map->SelectedVertices(), (QVector<int>{2, 3}));
        QTest::keyClick(map.get(), Qt::Key_Delete);
        QCOMPARE(Stack()->count(), 2);
        QCOMPARE(R(0).points.size(), 3u);
        QCOMPARE(R(0).points[2].z, 100.0f); // (0, 100) is left
        QVERIFY(map->SelectedVertices().isEmpty());

        // A triangle keeps its three points: the step is refused and says why.
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, At(R(0).points[0]));
        QCOMPARE(map->SelectedVertices(), QVector<int>{0});
        QTest::keyClick(map.get(), Qt::Key_Delete);
        QCOMPARE(Stack()->count(), 2);
        QCOMPARE(R(0).points.size(), 3u);
        QVERIFY2(map->Message().contains(QStringLiteral("至少要有 3 个点")),
                 qPrintable(map->Message()));
    }

    void rubberBandSelectsVerticesThatMoveTogether() {
        SelectSquare();
        // A band around the right-hand corners (100, 0) and (100, 100).
        Drag(At(90, -10), At(110, 110), Qt::ShiftModifier);
        QCOMPARE(Stack()->count(), 0);
        QCOMPARE(map->SelectedVertices(), (QVector<int>{1, 2}));
        Drag(At(R(0).points[1]), At(R(0).points[1]) + QPoint(20, 0));
        QCOMPARE(Stack()->count(), 1);
        const double dx = 20 / map->Scale();
        QVERIFY(Near(R(0).points[1].x, 100 + dx));
        QVERIFY(Near(R(0).points[2].x, 100 + dx));
        QCOMPARE(R(0).points[2].z, 100.0f);
        QCOMPARE(R(0).points[0].x, 0.0f);
        QCOMPARE(R(0).points[3].x, 0.0f);
        Stack()->undo();
        QCOMPARE(R(0).points[1].x, 100.0f);
        QCOMPARE(R(0).points[2].x, 100.0f);
    }

    void drawARegionWithBackspaceAndEscape_data() { doubleClickOnAnEdgeInsertsAVertex_data(); }
    void drawARegionWithBackspaceAndEscape() {
        QFETCH(bool, withPresses);
        map->SetVertexSnap(false);
        QTest::keyClick(map.get(), Qt::Key_Return);
        QVERIFY(map->Drawing());
        const QPoint corners[] = {At(0, 200), At(80, 200), At(80, 280), At(0, 280)};
        for (const QPoint& p : corners)
            QTest::mouseClick(map.get(), Qt::LeftButton, {}, p);
        QCOMPARE(map->DrawnPoints().size(), 4u);
        QTest::keyClick(map.get(), Qt::Key_Backspace);
        QCOMPARE(map->DrawnPoints().size(), 3u);
        QTest::keyClick(map.get(), Qt::Key_Escape);
        QVERIFY(!map->Drawing());
        QCOMPARE(document->allRegions.size(), 2u);
        QCOMPARE(Stack()->count(), 0);

        // Again, finished with Enter: a new region of the drawn points.
        QTest::keyClick(map.get(), Qt::Key_Return);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(map.get(), Qt::LeftButton, {}, corners[i]);
        QTest::keyClick(map.get(), Qt::Key_Enter);
        QVERIFY(!map->Drawing());
        QCOMPARE(document->allRegions.size(), 3u);
        QCOMPARE(Stack()->count(), 1);
        QCOMPARE(R(2).points.size(), 3u);
        const QPointF second = map->ToWorld(corners[1]);
        QVERIFY(Near(R(2).points[1].x, second.x()));
        QVERIFY(Near(R(2).points[1].z, second.y()));
        QCOMPARE(map->SelectedRegion(), 2);
        QCOMPARE(document->typeZeroRegions.size(), 2u); // the new region is listed by type
        Stack()->undo();
        QCOMPARE(document->allRegions.size(), 2u);
        QCOMPARE(map->SelectedRegion(), -1);

        // A double click places the last point and finishes; too few points are refused.
        QTest::keyClick(map.get(), Qt::Key_N);
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, corners[0]);
        QTest::keyClick(map.get(), Qt::Key_Return);
        QVERIFY(map->Drawing());
        QVERIFY(map->Message().contains(QStringLiteral("至少要有 3 个点")));
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, corners[1]);
        DoubleClick(corners[2], withPresses);
        QVERIFY(!map->Drawing());
        QCOMPARE(document->allRegions.size(), 3u);
        QCOMPARE(R(2).points.size(), 3u);
        QCOMPARE(Stack()->count(), 1);
    }

    void aDrawnPointTakesItsHeightFromItsNeighbours() {
        map->SetVertexSnap(false);
        QTest::keyClick(map.get(), Qt::Key_Return);
        // The first point takes the height of the nearest vertex, (100, y 20, 100).
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, At(110, 110));
        QCOMPARE(map->DrawnPoints()[0].y, 20.0f);
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, At(110, 250));
        QCOMPARE(map->DrawnPoints()[1].y, 20.0f);
        map->CancelDrawing();
        // On an edge, between the edge's ends.
        map->SetSelectedRegion(1);
        QTest::mouseDClick(map.get(), Qt::LeftButton, {}, At(275, 50)); // (300,8,0)-(250,9,100)
        QCOMPARE(R(1).points.size(), 4u);
        QVERIFY(Near(R(1).points[2].y, 8.5, 0.05));
    }

    // M measures: clicks on two corners of the square and one of the triangle, snapped onto
    // them, give the legs' lengths across x and z and the running length; nothing is edited.
    void measuresBetweenKnownPoints() {
        map->setFocus();
        QTest::keyClick(map.get(), Qt::Key_M);
        QVERIFY(map->Measuring());
        struct Leg {
            QPoint at;
            double length;
            const char* text;
        } legs[] = {
            {At(R(0).points[0]) + QPoint(2, 1), 0, "测量：单击放置点"},
            {At(R(0).points[1]) + QPoint(-1, 2), 100, "测量：距离 100.00，总长 100.00（2 个点）"},
            {At(R(1).points[2]), 100 + std::hypot(150.0, 100.0),
             "测量：距离 180.28，总长 280.28（3 个点）"},
        };
        for (const Leg& leg : legs) {
            QTest::mouseClick(map.get(), Qt::LeftButton, {}, leg.at);
            QVERIFY(Near(map->MeasuredLength(), leg.length));
            QVERIFY2(map->MeasureText().startsWith(QString::fromUtf8(leg.text)),
                     qPrintable(map->MeasureText()));
        }
        QCOMPARE(map->SelectedRegion(), -1); // the clicks only measured
        QCOMPARE(Stack()->count(), 0);
        QTest::keyClick(map.get(), Qt::Key_Backspace);
        QVERIFY(Near(map->MeasuredLength(), 100));
        QTest::keyClick(map.get(), Qt::Key_M);
        QVERIFY(!map->Measuring());
        QTest::mouseClick(map.get(), Qt::LeftButton, {}, At(50, 50));
        QCOMPARE(map->SelectedRegion(), 0);
    }

    void snapsToTheGridAndToOtherRegionsVertices() {
        SelectSquare();
        map->SetGridStep(25);
        QTest::keyClick(map.get(), Qt::Key_G);
        QVERIFY(map->GridSnap());
        Drag(At(R(0).points[3]), At(-37, 141));
        QCOMPARE(R(0).points[3].x, -25.0f);
        QCOMPARE(R(0).points[3].z, 150.0f);
        QTest::keyClick(map.get(), Qt::Key_G);
        QVERIFY(!map->GridSnap());

        // Within a few pixels of the triangle's corner (200, y 7, 0): onto it, height too.
        Drag(At(R(0).points[1]), At(200, 0) + QPoint(3, -2));
        QCOMPARE(R(0).points[1].x, 200.0f);
        QCOMPARE(R(0).points[1].z, 0.0f);
        QCOMPARE(R(0).points[1].y, 7.0f);
        // Without vertex snapping it lands where it was let go.
        Stack()->undo();
        QTest::keyClick(map.get(), Qt::Key_V);
        QVERIFY(!map->VertexSnap());
        Drag(At(R(0).points[1]), At(200, 0) + QPoint(3, -2));
        QVERIFY(R(0).points[1].x != 200.0f);
        QCOMPARE(R(0).points[1].y, 10.0f);
    }

    void escapeDropsADragAndTheDocumentStays() {
        SelectSquare();
        const QPoint from = At(R(0).points[1]);
        QTest::mousePress(map.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(map.get(), from + QPoint(10, 10));
        QTest::mouseMove(map.get(), from + QPoint(30, 30));
        QTest::keyClick(map.get(), Qt::Key_Escape);
        QTest::mouseRelease(map.get(), Qt::LeftButton, {}, from + QPoint(30, 30));
        QCOMPARE(Stack()->count(), 0);
        QCOMPARE(R(0).points[1].x, 100.0f);
    }

    // What the map shows after edits, undo and selection changes is what a new map shows of
    // the same document: the parts of its drawn layer that changed were drawn again.
    void theMapFollowsEditsAndUndo() {
        map->SetSelectedRegion(1);
        const QImage start = map->grab().toImage();
        SelectSquare();
        Drag(At(R(0).points[2]), At(R(0).points[2]) + QPoint(-40, -30));
        map->SetSelectedRegion(1);
        const QImage edited = map->grab().toImage();
        QVERIFY(edited != start);
        {
            RegionMapView fresh;
            fresh.resize(map->size());
            fresh.SetEdit(edit.get());
            fresh.SetSelectedRegion(1);
            QCOMPARE(fresh.grab().toImage().copy(Inner()), edited.copy(Inner()));
        }
        Stack()->undo();
        QCOMPARE(map->grab().toImage(), start);
        // An edit of a region that is not selected, from elsewhere (a table).
        QVERIFY(edit->SetRegionType(0, 5));
        const QImage retyped = map->grab().toImage();
        QVERIFY(retyped != start);
        Stack()->undo();
        QCOMPARE(map->grab().toImage(), start);
        // A pan by the arrow keys (with Ctrl: a region is selected) moves the drawn pixels and
        // draws what comes into view.
        QTest::keyClick(map.get(), Qt::Key_Left, Qt::ControlModifier);
        QTest::keyClick(map.get(), Qt::Key_Up, Qt::ControlModifier);
        const QImage panned = map->grab().toImage();
        RegionMapView fresh;
        fresh.resize(map->size());
        fresh.SetEdit(edit.get());
        QTest::keyClick(&fresh, Qt::Key_Home);
        fresh.SetSelectedRegion(1);
        QTest::keyClick(&fresh, Qt::Key_Left, Qt::ControlModifier);
        QTest::keyClick(&fresh, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(fresh.ToWorld(QPointF(0, 0)), map->ToWorld(QPointF(0, 0)));
        QCOMPARE(fresh.grab().toImage().copy(Inner()), panned.copy(Inner()));
    }

    // Over a few thousand regions in view the layer draws plain outlines of its own; an edit
    // redraws part of it, which must give what drawing it whole gives.
    void aCrowdedMapRedrawsOnlyWhatChanged() {
        auto crowded = std::make_unique<Region>();
        for (int i = 0; i < 3200; ++i) {
            const float x = float(i % 80) * 10, z = float(i / 80) * 10;
            AddTestRegion(*crowded, u"小", i % 8, {{x, 0, z}, {x + 8, 0, z}, {x + 4, 0, z + 7}});
        }
        edit->SetDocument(crowded.get());
        const QImage before = map->grab().toImage();
        QVERIFY(edit->SetRegionPoints(1000, {{0, 0, 0}, {300, 0, 150}, {100, 0, 390}}, {}));
        QVERIFY(edit->SetRegionType(2000, 3));
        const QImage after = map->grab().toImage();
        QVERIFY(after != before);
        RegionMapView fresh;
        fresh.resize(map->size());
        fresh.SetEdit(edit.get());
        QCOMPARE(fresh.grab().toImage().copy(Inner()), after.copy(Inner()));
        Stack()->undo();
        Stack()->undo();
        QCOMPARE(map->grab().toImage().copy(Inner()), before.copy(Inner()));
        edit->SetDocument(document.get());
    }

    // A selection too large to outline one by one, partly outside the view, dragged into it:
    // the regions from outside show where they land while the drag runs.
    void aLargeSelectionDraggedIntoViewShowsAllOfItself() {
        auto row = std::make_unique<Region>();
        for (int i = 0; i < 250; ++i) {
            const float x = float(i) * 20;
            AddTestRegion(*row, u"小", 2, {{x, 0, 0}, {x + 8, 0, 0}, {x + 8, 0, 8}, {x, 0, 8}});
        }
        edit->SetDocument(row.get());
        map->SetView(1, QPointF(20, 100)); // squares 0 to 28 in view
        map->SelectAllRegions();
        const QRgb halo = MapPalette::Standard().selectionHalo.rgb();
        // Square 35 (from x = 720 pixels) lands on the top edge from (320, 200) to (328, 200).
        const auto haloAt = [&](const QImage& image) {
            for (int y = 198; y <= 202; ++y)
                if (image.pixel(324, y) == halo) return true;
            return false;
        };
        QVERIFY(!haloAt(map->grab().toImage()));
        const QPoint from(524, 104), to(124, 204); // from inside square 25
        QTest::mousePress(map.get(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(map.get(), from + (to - from) * i / 4);
        QVERIFY(haloAt(map->grab().toImage()));
        QTest::mouseRelease(map.get(), Qt::LeftButton, {}, to);
        QCOMPARE(Stack()->count(), 1);
        QCOMPARE(row->allRegions[35]->points[0].x, 300.0f);
        QCOMPARE(row->allRegions[35]->points[0].z, 100.0f);
        edit->SetDocument(document.get());
    }

    void arrowsPanAndTheFocusShows() {
        const QPointF before = map->ToWorld(QPointF(0, 0));
        QTest::keyClick(map.get(), Qt::Key_Right);
        const QPointF after = map->ToWorld(QPointF(0, 0));
        QVERIFY(Near((after.x() - before.x()) * map->Scale(), 75, 0.01)); // an eighth of 600
        QCOMPARE(after.y(), before.y());
        // The focus frame: the map's edge in the highlight colour while it has the focus.
        const QColor highlight = map->palette().color(QPalette::Highlight);
        QCOMPARE(map->grab().toImage().pixelColor(1, 200), highlight);
        map->clearFocus();
        QVERIFY(map->grab().toImage().pixelColor(1, 200) != highlight);
    }

    void centreOnARecordZoomsOutWhenItIsLarger() {
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(map.get(), Qt::Key_Plus);
        QVERIFY(map->CentreOn(RecordKind::Region, 1));
        const QPointF centre = map->ToWidget(QPointF(250, 50));
        QVERIFY(Near(centre.x(), 300, 0.5) && Near(centre.y(), 200, 0.5));
        // All of it in view.
        QVERIFY(map->rect().contains(At(200, 0)) && map->rect().contains(At(250, 100)));
        QVERIFY(map->CentreOn(RecordKind::GuildBuilding, 0));
        QVERIFY(Near(map->ToWidget(QPointF(150, 150)).x(), 300, 0.5));
        QVERIFY(!map->CentreOn(RecordKind::Region, 2));
        QVERIFY(!map->CentreOn(RecordKind::Transport, 0));
    }

    void zoomToSelectionShowsTheWholeRegion() {
        QVERIFY(!map->ZoomToSelection()); // nothing selected
        map->SetSelectedRegion(1);
        QVERIFY(map->ZoomToSelection());
        const QRectF shown(map->ToWidget(QPointF(200, 0)), map->ToWidget(QPointF(300, 100)));
        QVERIFY(QRectF(map->rect()).contains(shown));
        QVERIFY2(shown.height() >= 0.75 * map->height(),
                 qPrintable(QString::number(shown.height())));
        // The view stays where it is when the map changes size; FitAll follows it again.
        const double scale = map->Scale();
        map->resize(500, 400);
        QCOMPARE(map->Scale(), scale);
        map->FitAll();
        map->resize(600, 400);
        QVERIFY(map->Scale() != scale);
    }

    // The context menu is the owner's; without one the parent's menu shows.
    void contextMenuIsTheOwners() {
        const QPoint at(10, 10);
        QContextMenuEvent bare(QContextMenuEvent::Mouse, at, map->mapToGlobal(at));
        QApplication::sendEvent(map.get(), &bare);
        QVERIFY(!bare.isAccepted());
        QMenu menu;
        QAction* fit = menu.addAction(QStringLiteral("显示全图"));
        QAction* zoom = menu.addAction(QStringLiteral("缩放到选中"));
        connect(fit, &QAction::triggered, map.get(), &RegionMapView::FitAll);
        connect(zoom, &QAction::triggered, map.get(), &RegionMapView::ZoomToSelection);
        map->SetContextMenu(&menu);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, map->mapToGlobal(at));
        QApplication::sendEvent(map.get(), &event);
        QVERIFY(event.isAccepted());
        QTRY_VERIFY(menu.isVisible());
        menu.hide();
        map->SetSelectedRegion(1);
        zoom->trigger();
        QVERIFY(map->Scale() > 3); // the triangle, 100 units high, fills most of 400 pixels
        fit->trigger();
        QVERIFY(map->Scale() < 3);
    }

    // Enter with the map focused acts on the map, not on the dialog's Open button.
    void enterOnTheMapInTheDialogDrawsInsteadOfOpening() {
        QTemporaryDir dir;
        const QString path = WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.resize(1100, 700);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        RegionMapView* dialogMap = dlg.RegionView()->Map();
        dialogMap->setFocus();
        QTest::keyClick(dialogMap, Qt::Key_Return);
        QCOMPARE(dlg.chooser.startDirs.size(), 1); // only the OnOpen above asked
        QVERIFY(dialogMap->Drawing());
        QTest::keyClick(dialogMap, Qt::Key_Escape);
        QVERIFY(!dialogMap->Drawing());
        QVERIFY(dlg.isVisible());
    }
};

ZW_APP_TEST_MAIN(TestMapEdit)
#include "test_mapedit.moc"
