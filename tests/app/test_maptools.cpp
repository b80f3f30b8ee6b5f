// The map's tools as state machines, driven without a widget: presses, drags, releases,
// double clicks and keys go straight to SelectTool, VertexTool and DrawTool on a context of
// their own, and each row checks the document, the undo stack, the selection and the view.
#include "appfixture.h"

#include "documentedit.h"
#include "map/drawtool.h"
#include "map/mapscene.h"
#include "map/maptoolcontext.h"
#include "map/mapviewport.h"
#include "map/selecttool.h"
#include "map/transformtool.h"
#include "map/vertextool.h"

#include "region/region.h"

#include <QUndoStack>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Absolute tolerance in map units, for values that went through widget pixels and back. A NaN
// compares false, so it fails the check instead of passing.
bool Near(double a, double b, double within = 1e-3) {
    return std::abs(a - b) <= within;
}

// Region 0: a square of side 100 whose corners rise 0, 10, 20, 30; region 1: a triangle to
// its right. Shown at 2 pixels per unit with the origin at (50, 50).
struct Tools {
    // Declaration order matters here. The context takes references to the scene and the view, and
    // the tools one to the context, so each is built after what it refers to and destroyed before
    // it. The document comes first because the edit and the scene get only its raw pointer.
    std::unique_ptr<Region> document = std::make_unique<Region>();
    DocumentEdit edit;
    MapScene scene;
    MapViewport view;
    MapToolContext context{scene, view};
    SelectTool select{context};
    TransformTool transform{context};
    VertexTool vertices{context};
    DrawTool draw{context};
    QVector<int> clicked;
    QStringList messages;

    // Starts each row with both regions in place, no undo step and nothing logged. The edit and
    // the scene must get the same document, since a row changes it through one and finds regions
    // through the other.
    Tools() {
        document->headerValue = 0;
        AddTestRegion(*document, u"方", 0, {{0, 0, 0}, {100, 10, 0}, {100, 20, 100}, {0, 30, 100}});
        AddTestRegion(*document, u"三角", 1, {{200, 7, 0}, {300, 8, 0}, {250, 9, 100}});
        edit.SetDocument(document.get());
        scene.SetDocument(document.get());
        // The scene follows the document as the map's widget makes it.
        QObject::connect(&edit, &DocumentEdit::RecordsChanged, [this] { scene.Rebuild(); });
        view.SetSize(QSize(600, 400));
        // Map (x, z) lands on pixel (50 + 2x, 50 + 2z), so the corner (100, 0) is at (250, 50).
        // The widget ends at x = 275, and some rows use points beyond it, which is fine as the
        // tools take plain positions.
        view.Set(2.0, QPointF(50, 50));
        context.SetEdit(&edit);
        // Off, so that a dragged vertex lands where the pointer puts it; the row on snapping turns
        // it on itself.
        context.SetVertexSnap(false);
        QObject::connect(&context, &MapToolContext::RegionClicked,
                         [this](int index) { clicked << index; });
        QObject::connect(&context, &MapToolContext::MessageShown,
                         [this](const QString& text) { messages << text; });
    }

    const Region& R(int i) const { return *document->allRegions[uint32_t(i)]; }
    // The stack's count includes steps that were undone and could be redone. An undo alone
    // therefore leaves this number as it is, and the next new step replaces the undone one.
    int Steps() const { return edit.Stack()->count(); }
    // Gives pixels, so an offset added to the result is in pixels too: QPointF(20, -10) is 10
    // units across and -5 in z.
    QPointF W(double x, double z) const { return view.ToWidget(QPointF(x, z)); }
    static MapPointer P(const QPointF& at, Qt::KeyboardModifiers mods = {}) { return {at, mods}; }

    // A press, four moves and a release, as a hand drags; the press goes to the first tool
    // that takes it.
    void Drag(std::initializer_list<MapTool*> tools, const QPointF& from, const QPointF& to,
              Qt::KeyboardModifiers mods = {}) {
        // The order of the list is the priority. A tool that returns false from Press gets nothing
        // more of the gesture, and when none takes it the gesture ends without a move or a
        // release.
        for (MapTool* tool : tools) {
            if (!tool->Press(P(from, mods))) continue;
            // The moves stand at a quarter, half, three quarters and the whole way, so the last
            // one is already where the release comes.
            for (int i = 1; i <= 4; ++i)
                tool->Drag(P(from + (to - from) * i / 4, mods));
            tool->Release(P(to, mods));
            return;
        }
    }
    void Click(std::initializer_list<MapTool*> tools, const QPointF& at,
               Qt::KeyboardModifiers mods = {}) {
        // A click is a drag of no length. The tool still gets four moves, all at the press, and
        // has to see from the distance that this was no drag.
        Drag(tools, at, at, mods);
    }
};

struct Row {
    const char* name;
    // A failed check returns from the lambda only, which skips the rest of its row.
    std::function<void(Tools&)> run; // drives the tools and checks with QVERIFY/QCOMPARE
};

// The names become the data tags of the test, so they have to stay distinct to tell a failing row
// from the others.
const Row kRows[] = {
    {"a click selects the region under it",
     [](Tools& t) {
         // At z = 30 the triangle spans x from 215 to 285, so the point is well inside it. No
         // region is selected yet, and the click falls through to the select tool.
         t.Click({&t.vertices, &t.select}, t.W(250, 30));
         QCOMPARE(t.context.SelectedRegion(), 1);
         QCOMPARE(t.clicked, QVector<int>{1});
     }},
    {"a click on empty ground keeps the selection",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         t.Click({&t.vertices, &t.select}, t.W(150, 150));
         QCOMPARE(t.context.SelectedRegion(), 0);
         QVERIFY(t.clicked.isEmpty());
     }},
    {"the vertex tool leaves presses off the vertices to the next tool",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         // The square's centre is 100 pixels from the nearest edge, far out of a vertex's reach,
         // although it is inside the selected region.
         QVERIFY(!t.vertices.Press(Tools::P(t.W(50, 50))));
         QVERIFY(t.vertices.Press(Tools::P(t.W(100, 0))));
         t.vertices.Release(Tools::P(t.W(100, 0)));
         QCOMPARE(t.context.SelectedVertices(), QVector<int>{1});
     }},
    {"dragging the selected region's inside moves it in one step",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         // 20 pixels across and 10 up are 10 and -5 map units at this scale, which is what the
         // loop below adds to each corner.
         t.Drag({&t.vertices, &t.select}, t.W(40, 60), t.W(40, 60) + QPointF(20, -10));
         QCOMPARE(t.Steps(), 1);
         const float xs[] = {0, 100, 100, 0}, zs[] = {0, 0, 100, 100};
         for (uint32_t i = 0; i < 4; ++i) {
             QVERIFY(Near(t.R(0).points[i].x, xs[i] + 10));
             QVERIFY(Near(t.R(0).points[i].z, zs[i] - 5));
         }
         // Compares addresses, not values: without a preview the outline is the document's own
         // array, during a drag it is another one.
         QCOMPARE(t.context.SelectedOutline().data(), t.R(0).points.data()); // preview ended
         t.edit.Stack()->undo();
         QCOMPARE(t.R(0).points[1].x, 100.0f);
     }},
    {"dragging an unselected region pans and leaves the document",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         t.Drag({&t.vertices, &t.select}, t.W(250, 30), t.W(250, 30) + QPointF(30, 8));
         QCOMPARE(t.Steps(), 0);
         // The 30 and 8 pixels go straight onto the offset (50, 50), and the square stays selected
         // since a pan is no click.
         QCOMPARE(t.view.Offset(), QPointF(80, 58));
         QCOMPARE(t.context.SelectedRegion(), 0);
     }},
    {"a drag from empty ground selects the regions wholly inside its band",
     [](Tools& t) {
         using Sel = QVector<int>;
         // Collects one entry for each band, including those that leave the selection as it was;
         // the count at the end relies on that.
         QVector<QVector<int>> chosen;
         QObject::connect(&t.context, &MapToolContext::RegionsChosen,
                          [&chosen](const QVector<int>& indices, int) { chosen << indices; });
         // Around the square, half over the triangle: the square alone; the view stays.
         t.Drag({&t.vertices, &t.select}, t.W(-10, -10), t.W(260, 110));
         QCOMPARE(t.context.SelectedRegions(), Sel({0}));
         QCOMPARE(t.view.Offset(), QPointF(50, 50));
         // Ctrl toggles: the square leaves, the triangle joins; a Ctrl band starts anywhere
         // (here inside the triangle, holding nothing wholly), without a pan.
         t.Drag({&t.vertices, &t.select}, t.W(-10, -10), t.W(310, 110), Qt::ControlModifier);
         // This band holds both regions, so toggling turns {0} into {1}.
         QCOMPARE(t.context.SelectedRegions(), Sel({1}));
         t.Drag({&t.vertices, &t.select}, t.W(250, 30), t.W(400, 200), Qt::ControlModifier);
         QCOMPARE(t.context.SelectedRegions(), Sel({1}));
         QCOMPARE(t.view.Offset(), QPointF(50, 50));
         // ... Shift adds (a band of the vertex tool's that holds a region not selected) ...
         t.Drag({&t.vertices, &t.select}, t.W(-10, -10), t.W(110, 110), Qt::ShiftModifier);
         // The square was added last and still comes first: the indices are in ascending order.
         QCOMPARE(t.context.SelectedRegions(), Sel({0, 1}));
         // ... and a plain band over nothing selects nothing.
         t.Drag({&t.vertices, &t.select}, t.W(120, 120), t.W(180, 180));
         QVERIFY(t.context.SelectedRegions().isEmpty());
         // Five bands, five signals, the two that held no region among them.
         QCOMPARE(chosen.size(), 5);
         QCOMPARE(t.Steps(), 0);
     }},
    {"the rotate handle stays in view, and a Shift drag on it turns by steps of 15°",
     [](Tools& t) {
         using Handle = TransformTool::Handle;
         t.context.SetSelectedRegion(0);
         // The square's box runs from (50, 50) to (250, 250) in pixels, and the handle sits 32
         // pixels above the middle of its top edge.
         QCOMPARE(t.transform.HandlePosition(Handle::Rotate), QPointF(150, 18)); // above
         // The box now starts at y = 10, so a handle above would be at -22. It goes 32 pixels
         // below the bottom edge at 210 instead.
         t.view.Set(2.0, QPointF(50, 10));
         const QPointF handle = *t.transform.HandlePosition(Handle::Rotate);
         QCOMPARE(handle, QPointF(150, 242)); // below: above is out of view
         // From below the pivot (50, 50) to its right, a little short: a quarter turn back.
         QCOMPARE(t.context.Pivot(), QPointF(50, 50));
         // The pivot is at pixel (150, 110) with the handle straight below it. The release is 100
         // across and 9 down, about 5° short of a quarter turn, so the turn of some 85° goes to
         // the step of 90°.
         t.Drag({&t.transform}, handle, t.W(50, 50) + QPointF(100, 9), Qt::ShiftModifier);
         QCOMPARE(t.Steps(), 1);
         // The turn takes (x, z) to (z, 100 - x), for example (100, 0) to (0, 0), and the heights
         // stay with their points.
         const Vector3 turned[] = {{0, 0, 100}, {0, 10, 0}, {100, 20, 0}, {100, 30, 100}};
         // Compared by bytes, so even a negative zero or a last-bit rounding error in a turned
         // corner would fail.
         for (uint32_t i = 0; i < 4; ++i)
             QVERIFY(std::memcmp(&t.R(0).points[i], &turned[i], sizeof(Vector3)) == 0);
         // A press off the handles is left to the other tools.
         QVERIFY(!t.transform.Press(Tools::P(t.W(50, 50) + QPointF(20, 0))));
     }},
    {"a transform of chosen vertices carries the vertices lying on them, each on or off",
     [](Tools& t) {
         RegionSnapshot next;
         next.name = VWString(u"邻");
         // The first point shares x and z with the square's vertex 1 but has height 4 instead of
         // 10, so lying on a vertex is a matter of the plane alone.
         next.points = {{100, 4, 0}, {150, 4, -50}, {150, 4, 0}};
         QVERIFY(t.edit.InsertRegion(2, next));
         t.context.SetSelectedRegion(0);
         t.context.SetSelectedVertices({1});
         QVERIFY(t.context.TransformsVertices());
         for (bool on : {true, false}) {
             t.context.SetSharedBorders(on);
             // The transform's x and y stand for the map's x and z: (100, 0) goes to (110, -20).
             QVERIFY(t.context.TransformSelection(QTransform::fromTranslate(10, -20), {}));
             QCOMPARE(t.R(0).points[1].x, 110.0f);
             QCOMPARE(t.R(0).points[1].z, -20.0f);
             QCOMPARE(t.R(2).points[0].x, on ? 110.0f : 100.0f);
             QCOMPARE(t.R(2).points[0].z, on ? -20.0f : 0.0f);
             QCOMPARE(t.R(2).points[0].y, 4.0f);
             // The insertion is the first step and the transform the second. In the second pass
             // the new transform replaces the one undone, so the count is 2 again.
             QCOMPARE(t.Steps(), 2);
             // One undo brings back both regions, because the carried vertex belongs to the same
             // step.
             t.edit.Stack()->undo();
             QCOMPARE(t.R(0).points[1].x, 100.0f);
             QCOMPARE(t.R(2).points[0].x, 100.0f);
         }
     }},
    {"dragging a vertex moves it alone and keeps its height",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         t.Drag({&t.vertices, &t.select}, t.W(100, 0), t.W(120, 10));
         QCOMPARE(t.Steps(), 1);
         QVERIFY(Near(t.R(0).points[1].x, 120) && Near(t.R(0).points[1].z, 10));
         QCOMPARE(t.R(0).points[1].y, 10.0f);
         QCOMPARE(t.R(0).points[2].x, 100.0f);
         QCOMPARE(t.context.SelectedVertices(), QVector<int>{1});
     }},
    {"a drag shorter than the threshold is a click",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         // Only a pixel each way from vertex 1, which must not push a step for so small a move.
         t.Drag({&t.vertices, &t.select}, t.W(100, 0), t.W(100, 0) + QPointF(1, 1));
         QCOMPARE(t.Steps(), 0);
         t.Drag({&t.vertices, &t.select}, t.W(150, 150), t.W(150, 150) + QPointF(2, 1));
         QCOMPARE(t.view.Offset(), QPointF(50, 50));
     }},
    {"Shift-click adds and removes a vertex",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         t.Click({&t.vertices, &t.select}, t.W(100, 100), Qt::ShiftModifier);
         t.Click({&t.vertices, &t.select}, t.W(0, 0), Qt::ShiftModifier);
         // Vertex 2 was clicked first, yet the list is ascending.
         QCOMPARE(t.context.SelectedVertices(), (QVector<int>{0, 2}));
         t.Click({&t.vertices, &t.select}, t.W(100, 100), Qt::ShiftModifier);
         QCOMPARE(t.context.SelectedVertices(), QVector<int>{0});
     }},
    {"a Shift band chooses the vertices inside it, which then move together",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         // The band covers x from 90 to 110 over the square's full height and so holds the corners
         // (100, 0) and (100, 100).
         t.Drag({&t.vertices, &t.select}, t.W(90, -10), t.W(110, 110), Qt::ShiftModifier);
         QCOMPARE(t.context.SelectedVertices(), (QVector<int>{1, 2}));
         // A plain press on a vertex already chosen keeps the whole choice; otherwise vertex 2
         // would stay behind.
         t.Drag({&t.vertices, &t.select}, t.W(100, 0), t.W(110, 0));
         QCOMPARE(t.Steps(), 1);
         QVERIFY(Near(t.R(0).points[1].x, 110) && Near(t.R(0).points[2].x, 110));
         QCOMPARE(t.R(0).points[0].x, 0.0f);
     }},
    {"a dropped drag leaves the document as it was",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         QVERIFY(t.vertices.Press(Tools::P(t.W(100, 0))));
         t.vertices.Drag(Tools::P(t.W(130, 20)));
         QVERIFY(Near(t.context.SelectedOutline()[1].x, 130)); // the preview
         QVERIFY(t.vertices.DropPoints());
         // The first call ended the drag, so the second has nothing to drop and says so.
         QVERIFY(!t.vertices.DropPoints());
         // The button still comes up after a dropped drag, and this late release must not commit
         // the move.
         t.vertices.Release(Tools::P(t.W(130, 20)));
         QCOMPARE(t.Steps(), 0);
         QCOMPARE(t.R(0).points[1].x, 100.0f);
         QCOMPARE(t.context.SelectedOutline()[1].x, 100.0f);
     }},
    {"a double click on an edge inserts a vertex between its ends' heights",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         // The point is halfway along the edge from height 0 to height 10, hence the 5 below. The
         // new vertex takes index 1 and the later ones move up by one.
         QVERIFY(t.vertices.DoubleClick(Tools::P(t.W(50, 0))));
         QCOMPARE(t.Steps(), 1);
         QCOMPARE(t.R(0).points.size(), 5u);
         QVERIFY(Near(t.R(0).points[1].x, 50) && Near(t.R(0).points[1].y, 5));
         QCOMPARE(t.context.SelectedVertices(), QVector<int>{1});
         // Off the outline the vertex tool leaves the double click; the select tool fits.
         QVERIFY(!t.vertices.DoubleClick(Tools::P(t.W(150, 150))));
         QVERIFY(t.select.DoubleClick(Tools::P(t.W(150, 150))));
         QVERIFY(t.view.FollowsFit());
     }},
    {"Delete removes the chosen vertices; a triangle keeps its three",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         t.context.SetSelectedVertices({3});
         QVERIFY(t.vertices.Key(Qt::Key_Delete, {}));
         QCOMPARE(t.Steps(), 1);
         QCOMPARE(t.R(0).points.size(), 3u);
         QVERIFY(t.context.SelectedVertices().isEmpty());
         t.context.SetSelectedVertices({0});
         // The key is taken though the deletion is refused: it returns true, adds no step and
         // shows a message.
         QVERIFY(t.vertices.Key(Qt::Key_Backspace, {}));
         QCOMPARE(t.Steps(), 1);
         QVERIFY(t.messages.last().contains(QStringLiteral("至少要有 3 个点")));
         // The refused deletion left the vertex chosen, so Escape has something to clear.
         QVERIFY(t.vertices.Key(Qt::Key_Escape, {}));
         QVERIFY(t.context.SelectedVertices().isEmpty());
     }},
    {"drawing: clicks place points, Backspace takes one back, Enter adds the region",
     [](Tools& t) {
         QVERIFY(!t.draw.Press(Tools::P(t.W(0, 150)))); // off: not its press
         t.draw.Start();
         QVERIFY(t.draw.Active());
         // The fourth point is there only for Backspace to take back, which leaves three, just
         // enough for a region.
         for (const QPointF& p : {t.W(0, 150), t.W(80, 150), t.W(0, 200), t.W(80, 230)})
             t.Click({&t.draw}, p);
         QCOMPARE(t.draw.Points().size(), 4u);
         QVERIFY(t.draw.Key(Qt::Key_Backspace, {}));
         QCOMPARE(t.draw.Points().size(), 3u);
         QVERIFY(t.draw.Key(Qt::Key_Return, {}));
         QVERIFY(!t.draw.Active());
         QCOMPARE(t.Steps(), 1);
         QCOMPARE(t.document->allRegions.size(), 3u);
         QVERIFY(Near(t.R(2).points[1].x, 80) && Near(t.R(2).points[1].z, 150));
         QCOMPARE(t.R(2).points[0].y, 30.0f); // from the nearest vertex, (0, y 30, 100)
         QCOMPARE(t.context.SelectedRegion(), 2);
         // Only the finished region is reported; the clicks that placed its points are not in the
         // log.
         QCOMPARE(t.clicked, QVector<int>{2});
     }},
    {"drawing: a drag pans, Escape stops without a change, two points are refused",
     [](Tools& t) {
         t.draw.Start();
         // The 20 pixels make this a pan, so no point is placed. The clicks after it go through W
         // again and so use the moved offset.
         t.Drag({&t.draw}, t.W(150, 150), t.W(150, 150) + QPointF(20, 0));
         QVERIFY(t.draw.Points().empty());
         QCOMPARE(t.view.Offset(), QPointF(70, 50));
         t.Click({&t.draw}, t.W(0, 150));
         t.Click({&t.draw}, t.W(50, 150));
         // A refused finish keeps the drawing and its points, so that the user can go on.
         QVERIFY(!t.draw.Finish());
         QVERIFY(t.draw.Active());
         QVERIFY(t.messages.last().contains(QStringLiteral("至少要有 3 个点")));
         QVERIFY(t.draw.Key(Qt::Key_Escape, {}));
         QVERIFY(!t.draw.Active());
         QCOMPARE(t.Steps(), 0);
         QVERIFY(!t.draw.Key(Qt::Key_Escape, {})); // off: the key is not its own
     }},
    {"drawing: a double click places the last point and finishes",
     [](Tools& t) {
         t.draw.Start();
         t.Click({&t.draw}, t.W(0, 150));
         t.Click({&t.draw}, t.W(80, 150));
         // Two points are placed, and the double click by itself must add the third before it
         // finishes, or the region would be refused.
         QVERIFY(t.draw.DoubleClick(Tools::P(t.W(40, 220))));
         QVERIFY(!t.draw.Active());
         QCOMPARE(t.R(2).points.size(), 3u);
     }},
    {"snapping: onto the grid, and onto another region's vertex with its height",
     [](Tools& t) {
         t.context.SetSelectedRegion(0);
         t.context.SetGridStep(25);
         t.context.SetGridSnap(true);
         // With a step of 25, -37 is nearest to -25 and 141 to 150, each coordinate rounded for
         // itself.
         t.Drag({&t.vertices, &t.select}, t.W(0, 100), t.W(-37, 141));
         QCOMPARE(t.R(0).points[3].x, -25.0f);
         QCOMPARE(t.R(0).points[3].z, 150.0f);
         // The grid has to be off here: (200, 0) is itself a grid point and would be reached
         // without any vertex snap.
         t.context.SetGridSnap(false);
         t.context.SetVertexSnap(true);
         // The release is 3 pixels right and 2 up from the triangle's vertex, yet x is exactly
         // 200. The height becomes 7 in place of the 10 a plain drag would keep.
         t.Drag({&t.vertices, &t.select}, t.W(100, 0), t.W(200, 0) + QPointF(3, -2));
         QCOMPARE(t.R(0).points[1].x, 200.0f);
         QCOMPARE(t.R(0).points[1].y, 7.0f);
         QVERIFY(!t.context.SnapMark()); // the mark goes with the drag
     }},
};

} // namespace

class TestMapTools : public QObject {
    Q_OBJECT

private slots:
    void toolsAsStateMachines_data() {
        QTest::addColumn<int>("row");
        // The row's index is the data, as an int needs no registration with Qt's meta types,
        // unlike Row.
        for (size_t i = 0; i < std::size(kRows); ++i)
            QTest::newRow(kRows[i].name) << int(i);
    }
    void toolsAsStateMachines() {
        QFETCH(int, row);
        // Each row gets fixtures of its own, so no selection, snap setting or undo step passes
        // from one row to the next.
        Tools tools;
        kRows[row].run(tools);
    }

    // Regions appended after the index was built are hit and found near a vertex without a new
    // index; one taken from the end is no longer hit; many appended ones are found as well.
    void appendedAndRemovedRegionsAreHitWhereTheyAre() {
        Region document;
        document.headerValue = 0;
        AddTestRegion(document, u"方", 2, {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}});
        MapScene scene;
        scene.SetDocument(&document);
        QCOMPARE(scene.RegionContaining(50, 50), 0);
        AddTestRegion(document, u"新", 2, {{200, 0, 0}, {300, 0, 0}, {250, 0, 100}});
        // The test changes the document directly, without an edit to announce it, so it has to
        // tell the scene itself before the next query.
        scene.Resize();
        QCOMPARE(scene.RegionContaining(250, 50), 1);
        QCOMPARE(scene.RegionContaining(50, 50), 0);
        std::vector<RegionIndex::Vertex> near;
        // The radius is tiny, so only the vertex exactly at (300, 0) counts: point 1 of the region
        // just appended.
        scene.VerticesNear(300, 0, 0.01, near);
        QCOMPARE(near.size(), size_t(1));
        QCOMPARE(near[0].region, 1);
        QCOMPARE(near[0].point, 1);

        // The document holds plain pointers and erasing one frees nothing, so the region is
        // deleted first. No query may come between this and the Resize below.
        delete document.allRegions[1];
        document.allRegions.erase(document.allRegions.begin() + 1);
        scene.Resize();
        QCOMPARE(scene.RegionContaining(250, 50), -1);
        // The same vector is passed again with its old entry in it; the call has to clear it for
        // the check to hold.
        scene.VerticesNear(300, 0, 0.01, near);
        QVERIFY(near.empty());

        // The triangles are 5 wide and 10 apart, so they never overlap and each point has one
        // answer. They take the indices 1 to 300.
        for (int i = 0; i < 300; ++i) {
            const float x = 1000.0f + 10.0f * float(i);
            AddTestRegion(document, u"多", 2, {{x, 0, 0}, {x + 5, 0, 0}, {x, 0, 5}});
            scene.Resize();
        }
        QCOMPARE(scene.RegionContaining(1001, 1), 1);
        // The last triangle starts at x = 3990, so 3991 is inside it, and its index is 1 + 299 =
        // 300.
        QCOMPARE(scene.RegionContaining(1000 + 10 * 299 + 1, 1), 300);
        QCOMPARE(scene.RegionContaining(50, 50), 0);
    }
};

ZW_APP_TEST_MAIN(TestMapTools)
#include "test_maptools.moc"
