// Shared borders on the map, with the mouse and the keys: with topological editing on, moving
// vertices moves the other vertices lying on them (within 0.01 on x and z), each exactly once
// and by the same distance, in one undo step that undo takes back to the same bytes; also for
// two chosen vertices on one neighbour's vertex, a region touching itself and an edge whose two
// ends are shared. Inserting on a shared edge inserts into both regions, deleting a shared vertex
// deletes it in both, moving a whole region leaves its neighbours, the shared vertices are
// marked, and T turns it off, remembered.
#include "appfixture.h"

#include "documentedit.h"
#include "map/mappalette.h"
#include "regionmapview.h"

#include "region/region.h"

#include <QUndoStack>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// 0 and 1: squares sharing the edge x = 100 (their own heights 0 and 5); 2: a triangle whose
// tip lies 0.005 and 0.004 off their shared corner (100, 0); 3: a bow tie that touches itself
// at (400, 50) (points 1 and 4); 4: a triangle whose first point is that place too.
std::unique_ptr<Region> TestDocument() {
    auto document = std::make_unique<Region>();
    document->headerValue = 0;
    AddTestRegion(*document, u"西", 0, {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}});
    AddTestRegion(*document, u"东", 0, {{100, 5, 0}, {200, 5, 0}, {200, 5, 100}, {100, 5, 100}});
    AddTestRegion(*document, u"北", 1, {{60, 2, -80}, {140, 2, -80}, {100.005f, 2, 0.004f}});
    AddTestRegion(
        *document, u"蝶", 7,
        {{300, 1, 0}, {400, 1, 50}, {500, 1, 0}, {500, 1, 100}, {400, 1, 50}, {300, 1, 100}});
    AddTestRegion(*document, u"楔", 7, {{400, 3, 50}, {450, 3, -50}, {350, 3, -50}});
    return document;
}

using Points = std::vector<Vector3>;

Points PointsOf(const Region& region) {
    return {region.points.begin(), region.points.end()};
}

bool Same(const Points& a, const Points& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector3)) == 0;
}

} // namespace

class TestSharedBorders : public QObject {
    Q_OBJECT

    // The document, its edit and its map, made afresh for each test.
    struct Shown {
        std::unique_ptr<Region> document = TestDocument();
        DocumentEdit edit;
        RegionMapView map;
    };
    std::unique_ptr<Shown> shown;
    Region* document = nullptr;
    DocumentEdit* edit = nullptr;
    RegionMapView* map = nullptr;

    const Region& R(int i) const { return *document->allRegions[uint32_t(i)]; }
    const Vector3& P(int region, int point) const { return R(region).points[uint32_t(point)]; }
    QPoint At(double x, double z) const { return map->ToWidget(QPointF(x, z)).toPoint(); }
    QPoint At(const Vector3& p) const { return At(p.x, p.z); }
    QUndoStack* Stack() const { return edit->Stack(); }
    std::vector<Points> All() const {
        std::vector<Points> all;
        for (uint32_t i = 0; i < document->allRegions.size(); ++i)
            all.push_back(PointsOf(R(int(i))));
        return all;
    }
    bool AllSame(const std::vector<Points>& a) const {
        const std::vector<Points> b = All();
        for (size_t i = 0; i < a.size(); ++i)
            if (!Same(a[i], b[i])) return false;
        return a.size() == b.size();
    }

    void Drag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers mods = {}) {
        DragMouse(map, from, to, mods);
    }
    void Select(int region, double x, double z) {
        QTest::mouseClick(map, Qt::LeftButton, {}, At(x, z));
        QCOMPARE(map->SelectedRegion(), region);
    }
    // Where vertex `point` of `region` went by a drag from where it was: its x and z now.
    static bool MovedTo(const Vector3& p, const Vector3& to, float y) {
        return p.x == to.x && p.z == to.z && p.y == y;
    }

private slots:
    void init() {
        shown = std::make_unique<Shown>();
        document = shown->document.get();
        edit = &shown->edit;
        map = &shown->map;
        edit->SetDocument(document);
        map->resize(700, 400);
        map->SetEdit(edit);
        map->SetSharedBorders(true);
        map->SetVertexSnap(false); // the drags below end where the mouse does
        map->show();
        QVERIFY(QTest::qWaitForWindowExposed(map));
        map->setFocus();
        map->FitAll();
    }
    void cleanup() { shown.reset(); }

    // One shared corner dragged: both squares and the triangle's tip go with it, one step.
    void aSharedVertexMovesInEveryRegionAndUndoes() {
        const std::vector<Points> before = All();
        Select(0, 50, 50);
        Drag(At(P(0, 1)), At(P(0, 1)) + QPoint(30, 20));
        QCOMPARE(Stack()->count(), 1);
        const Vector3 to = P(0, 1);
        QVERIFY(to.x > 110 && to.z > 10);
        QVERIFY(MovedTo(P(1, 0), to, 5)); // exactly onto it, its own height kept
        // The tip keeps its small offset from the corner.
        QCOMPARE(P(2, 2).x, to.x + (100.005f - 100.0f));
        QCOMPARE(P(2, 2).z, to.z + 0.004f);
        QCOMPARE(P(2, 2).y, 2.0f);
        // Nothing else moved.
        for (int point : {0, 2, 3})
            QVERIFY(std::memcmp(&P(0, point), &before[0][size_t(point)], sizeof(Vector3)) == 0);
        for (int point : {1, 2, 3})
            QVERIFY(std::memcmp(&P(1, point), &before[1][size_t(point)], sizeof(Vector3)) == 0);
        QVERIFY(Same(PointsOf(R(3)), before[3]) && Same(PointsOf(R(4)), before[4]));
        Stack()->undo();
        QVERIFY(AllSame(before));
        Stack()->redo();
        QVERIFY(MovedTo(P(1, 0), to, 5));
    }

    // The cases where moving shared vertices goes wrong: each follower moves exactly once.
    void eachVertexOnAMovedOneMovesOnce_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("a region touching itself") << 0;
        QTest::newRow("two chosen vertices on one neighbour's vertex") << 1;
        QTest::newRow("an edge whose two ends are shared") << 2;
    }
    void eachVertexOnAMovedOneMovesOnce() {
        QFETCH(int, kind);
        const std::vector<Points> before = All();
        const QPoint by(25, -15);
        if (kind < 2) {
            Select(3, 330, 50);
            const QPoint tie = At(400, 50);
            if (kind == 1) {
                // A band round the place where the bow tie touches itself chooses both.
                Drag(tie - QPoint(12, 12), tie + QPoint(12, 12), Qt::ShiftModifier);
                QCOMPARE(map->SelectedVertices(), QVector<int>({1, 4}));
            }
            Drag(tie, tie + by);
            QCOMPARE(Stack()->count(), 1);
            const Vector3 to = P(3, 4);
            QVERIFY(to.x != 400 && to.z != 50);
            QVERIFY(MovedTo(P(3, 1), to, 1));
            QVERIFY(MovedTo(P(4, 0), to, 3));
            QVERIFY(Same({&P(4, 1), &P(4, 1) + 2}, {before[4].begin() + 1, before[4].end()}));
        } else {
            Select(0, 50, 50);
            QTest::mouseClick(map, Qt::LeftButton, Qt::ShiftModifier, At(P(0, 1)));
            QTest::mouseClick(map, Qt::LeftButton, Qt::ShiftModifier, At(P(0, 2)));
            QCOMPARE(map->SelectedVertices(), QVector<int>({1, 2}));
            Drag(At(P(0, 2)), At(P(0, 2)) + by);
            QCOMPARE(Stack()->count(), 1);
            const float dx = P(0, 1).x - 100, dz = P(0, 1).z - 0;
            QVERIFY(dx != 0 && dz != 0);
            QCOMPARE(P(0, 2).x - 100, dx); // the edge moved as one
            QCOMPARE(P(0, 2).z - 100, dz);
            QVERIFY(MovedTo(P(1, 0), P(0, 1), 5));
            QVERIFY(MovedTo(P(1, 3), P(0, 2), 5));
            QCOMPARE(P(2, 2).x, P(0, 1).x + (100.005f - 100.0f));
            QVERIFY(std::memcmp(&P(1, 1), &before[1][1], 2 * sizeof(Vector3)) == 0);
        }
        Stack()->undo();
        QVERIFY(AllSame(before));
    }

    // A neighbour whose vertex follows a drag, changed while the drag runs (an undo, say),
    // ends the drag unapplied: its vertices as they were at the press are never written back.
    void aDragEndsWhenAFollowingNeighbourChanges() {
        Select(0, 50, 50);
        const QPoint from = At(P(0, 1));
        QTest::mousePress(map, Qt::LeftButton, {}, from);
        QTest::mouseMove(map, from + QPoint(10, 5));
        QTest::mouseMove(map, from + QPoint(20, 10));
        Points changed = PointsOf(R(1));
        changed[1].x = 250;
        QVERIFY(edit->SetRegionPoints(1, changed, QStringLiteral("另一处修改")));
        QTest::mouseMove(map, from + QPoint(30, 15));
        QTest::mouseRelease(map, Qt::LeftButton, {}, from + QPoint(30, 15));
        QCOMPARE(Stack()->count(), 1);
        QVERIFY(Same(PointsOf(R(1)), changed));
        QCOMPARE(P(0, 1).x, 100.0f);
    }

    void movingAWholeRegionLeavesItsNeighbours() {
        const std::vector<Points> before = All();
        Select(0, 50, 50);
        Drag(At(40, 60), At(40, 60) + QPoint(20, 10));
        QCOMPARE(Stack()->count(), 1);
        QVERIFY(!Same(PointsOf(R(0)), before[0]));
        for (int i = 1; i < 5; ++i)
            QVERIFY(Same(PointsOf(R(i)), before[size_t(i)]));
    }

    void insertingOnASharedEdgeInsertsIntoBoth() {
        const std::vector<Points> before = All();
        Select(0, 50, 50);
        QTest::mouseDClick(map, Qt::LeftButton, {}, At(100, 50));
        QCOMPARE(Stack()->count(), 1);
        QCOMPARE(R(0).points.size(), 5u);
        const Vector3 inserted = P(0, 2);
        QCOMPARE(inserted.x, 100.0f);
        QVERIFY(std::abs(inserted.z - 50) < 2);
        QCOMPARE(map->SelectedVertices(), QVector<int>({2}));
        // The neighbour's edge runs the other way, from its last point back to its first.
        QCOMPARE(R(1).points.size(), 5u);
        QVERIFY(MovedTo(P(1, 4), inserted, 5));
        QVERIFY(Same({&P(1, 0), &P(1, 0) + 4}, before[1]));
        QVERIFY(Same(PointsOf(R(2)), before[2]));
        // The new shared vertex then moves in both.
        Drag(At(inserted), At(inserted) + QPoint(20, 0));
        QVERIFY(MovedTo(P(1, 4), P(0, 2), 5));
        Stack()->undo();
        Stack()->undo();
        QVERIFY(AllSame(before));
    }

    // Delete takes the neighbours' vertices on the chosen one too, but a triangle keeps its own.
    void deletingASharedVertexDeletesItInTheNeighbours() {
        const std::vector<Points> before = All();
        Select(0, 50, 50);
        QTest::mouseClick(map, Qt::LeftButton, {}, At(P(0, 1)));
        QCOMPARE(map->SelectedVertices(), QVector<int>({1}));
        QTest::keyClick(map, Qt::Key_Delete);
        QCOMPARE(Stack()->count(), 1);
        QVERIFY(Same(PointsOf(R(0)), {before[0][0], before[0][2], before[0][3]}));
        QVERIFY(Same(PointsOf(R(1)), {before[1][1], before[1][2], before[1][3]}));
        QVERIFY(Same(PointsOf(R(2)), before[2]));
        Stack()->undo();
        QVERIFY(AllSame(before));
    }

    void sharedVerticesAreMarked() {
        Select(0, 50, 50);
        QCOMPARE(map->SharedMarks(), std::vector<bool>({false, true, true, false}));
        const QImage image = map->grab().toImage();
        const MapPalette& palette = MapPalette::Standard();
        QCOMPARE(image.pixelColor(At(P(0, 1))), palette.sharedHandle);
        QCOMPARE(image.pixelColor(At(P(0, 0))), palette.handle);
        Select(3, 330, 50);
        QCOMPARE(map->SharedMarks(), std::vector<bool>({false, true, false, false, true, false}));
    }

    // T turns it off and on, with a message; the next map remembers the choice.
    void theKeyTurnsItOffAndTheChoiceIsKept() {
        const std::vector<Points> before = All();
        QTest::keyClick(map, Qt::Key_T);
        QVERIFY(!map->SharedBorders());
        QCOMPARE(map->Message(), QStringLiteral("拓扑编辑：关"));
        Select(0, 50, 50);
        QVERIFY(map->SharedMarks().empty());
        QCOMPARE(map->grab().toImage().pixelColor(At(P(0, 1))), MapPalette::Standard().handle);
        QTest::mouseDClick(map, Qt::LeftButton, {}, At(100, 50));
        QCOMPARE(R(0).points.size(), 5u);
        Drag(At(P(0, 1)), At(P(0, 1)) + QPoint(30, 20));
        QVERIFY(P(0, 1).x != 100);
        for (int i = 1; i < 5; ++i)
            QVERIFY(Same(PointsOf(R(i)), before[size_t(i)]));
        QVERIFY(!RegionMapView().SharedBorders());
        QTest::keyClick(map, Qt::Key_T);
        QVERIFY(map->SharedBorders());
        QVERIFY(RegionMapView().SharedBorders());
    }
};

ZW_APP_TEST_MAIN(TestSharedBorders)
#include "test_sharedborders.moc"
