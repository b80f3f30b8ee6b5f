/*
 * Holds the selection, turns gestures into document edits, and answers hit tests and snapping for
 * the tools. Widget points pass through the viewport into map coordinates, where the y of a
 * QPointF carries map z. The Set methods change the state, while the Choose and Toggle methods
 * build on them and also announce the user's choice. Edits assemble complete point lists and hand
 * them to the DocumentEdit in one call. Selection changes raise m_version, and a placed pivot
 * counts only while its stored version still matches.
 */
#include "map/maptoolcontext.h"

#include "documentedit.h"
#include "map/sharedborders.h"

#include "region/regionindex.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double kSnapPixels = 8.0; // how near a vertex must be to snap to it
constexpr double kEdgePixels = 5.0; // how near an edge a point is on it

double Distance(const QPointF& a, const QPointF& b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

// Scene and view are kept as references, so both must outlive the context.
MapToolContext::MapToolContext(MapScene& scene, MapViewport& view, QObject* parent)
    : QObject(parent), m_scene(scene), m_view(view) {}

// Always ends with one region or none, dropping the regions selected along with it even when the
// index stays the same. The version may rise twice in one call, so compare it for equality and do
// not count steps.
void MapToolContext::SetSelectedRegion(int index) {
    if (index < 0 || index >= m_scene.RegionCount()) index = -1;
    if (!m_also.isEmpty()) {
        m_also.clear();
        ++m_version;
        emit RepaintWanted();
    }
    // Choosing the current region again keeps its chosen vertices and sends no SelectionMoved.
    if (index == m_selected) return;
    ++m_version;
    const int before = m_selected;
    // The new region is stored and the old vertices are dropped before the signal, so listeners
    // find a consistent selection.
    m_selected = index;
    m_vertices.clear();
    emit SelectionMoved(before, index);
}

const Region* MapToolContext::Selected() const {
    if (m_selected < 0 || m_selected >= m_scene.RegionCount() || m_scene.LeftOut(m_selected))
        return nullptr;
    return m_scene.RegionAt(m_selected);
}

// Bad and repeated indices are dropped: {5, 2, 2, -1} on a region of four points leaves {2}.
// Without a region nothing is kept, which clears the choice.
void MapToolContext::SetSelectedVertices(const QVector<int>& points) {
    const Region* region = m_scene.RegionAt(m_selected);
    QVector<int> kept;
    for (int p : points)
        if (region && p >= 0 && p < int(region->points.size()) && !kept.contains(p)) kept << p;
    // Sorting makes the comparison below independent of the order in which the vertices were
    // picked.
    std::sort(kept.begin(), kept.end());
    // Compared by hand: the list's own == hands memcmp a null pointer when an empty list meets
    // a cleared one.
    if (std::equal(kept.begin(), kept.end(), m_vertices.begin(), m_vertices.end())) return;
    m_vertices = kept;
    ++m_version;
    emit RepaintWanted();
}

// With six regions, indices {4, 2, 4, 9} and current -1, the list becomes {2, 4}, region 4 becomes
// the current one and m_also holds {2}. A valid `current` is selected even when `indices` lacks
// it.
void MapToolContext::SetSelectedRegions(const QVector<int>& indices, int current) {
    QVector<int> kept;
    for (int i : indices)
        if (i >= 0 && i < m_scene.RegionCount()) kept << i;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (current < 0 || current >= m_scene.RegionCount())
        current = kept.isEmpty() ? -1 : kept.last();
    // This call empties m_also, so it must come before the new list is stored.
    SetSelectedRegion(current);
    kept.removeAll(current);
    if (!std::equal(kept.begin(), kept.end(), m_also.begin(), m_also.end())) ++m_version;
    m_also = kept;
    emit RepaintWanted();
}

// The current region is put in at its sorted place: m_also {2, 7} with 5 selected gives {2, 5, 7}.
// The set operations and the binary search in ChooseRegionsIn depend on this order.
QVector<int> MapToolContext::SelectedRegions() const {
    QVector<int> all = m_also;
    if (m_selected >= 0)
        all.insert(std::lower_bound(all.begin(), all.end(), m_selected), m_selected);
    return all;
}

void MapToolContext::ToggleRegionAt(const QPointF& widgetPoint) {
    const QPointF world = m_view.ToWorld(widgetPoint);
    const int index = m_scene.RegionContaining(world.x(), world.y());
    if (index < 0) return;
    QVector<int> all = SelectedRegions();
    int current = index;
    // A removal count above zero means the region was selected and now leaves. From {2, 5, 7} with
    // 5 current, a click on 2 keeps 5 current, while a click on 5 itself makes 7 current.
    if (all.removeAll(index) > 0)
        current = index != m_selected ? m_selected : all.isEmpty() ? -1 : all.last();
    else
        all << index;
    SetSelectedRegions(all, current);
    emit RegionsChosen(SelectedRegions(), m_selected);
}

void MapToolContext::ChooseAllRegions() {
    // What the user can see: the types the map hides are left out (and the region list, taking
    // the choice, leaves out the rows its filters hide, so that both show one selection).
    QVector<int> all;
    all.reserve(m_scene.RegionCount());
    for (int i = 0; i < m_scene.RegionCount(); ++i)
        if (!m_scene.Hidden(i)) all << i;
    // Passing m_selected keeps the current region selected even if its type is hidden; with none,
    // the last shown region becomes current.
    SetSelectedRegions(all, m_selected);
    emit RegionsChosen(SelectedRegions(), m_selected);
}

// The false asks for whole regions, so chosen vertices do not narrow the move.
bool MapToolContext::MoveSelectedRegions(double dx, double dz, const QString& text) {
    return ApplyTransform(QTransform::fromTranslate(dx, dz), false, text);
}

QVector<int> MapToolContext::RegionsIn(const QRectF& band) const {
    const QPointF a = m_view.ToWorld(band.topLeft()), b = m_view.ToWorld(band.bottomRight());
    // The corners are ordered by min and max, so the extent is valid whichever way the view's axes
    // run.
    const MapExtent world{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                          std::max(a.y(), b.y())};
    QVector<int> inside;
    m_scene.ForEachIn(world, [&](int i, const MapExtent& e) {
        if (e.left >= world.left && e.right <= world.right && e.top >= world.top &&
            e.bottom <= world.bottom && !m_scene.Hidden(i))
            inside << i;
    });
    // Callers run set operations on the result, which need ascending order whatever order the
    // scene visits regions in.
    std::sort(inside.begin(), inside.end());
    return inside;
}

bool MapToolContext::AddRegionsIn(const QRectF& band) {
    const QVector<int> inside = RegionsIn(band);
    // all_of is true for an empty list, so a band around no region also returns false.
    if (std::all_of(inside.begin(), inside.end(), [this](int i) { return IsSelected(i); }))
        return false;
    ChooseRegionsIn(band, BandMode::Add);
    return true;
}

// With {1, 3} selected and {3, 4} inside the band, Replace gives {3, 4}, Add {1, 3, 4} and Toggle
// {1, 4}. If the current region drops out, -1 is passed and the last chosen one takes its place.
void MapToolContext::ChooseRegionsIn(const QRectF& band, BandMode mode) {
    const QVector<int> inside = RegionsIn(band);
    QVector<int> chosen;
    const QVector<int> before = SelectedRegions();
    switch (mode) {
    case BandMode::Replace:
        chosen = inside;
        break;
    case BandMode::Add:
        std::set_union(before.begin(), before.end(), inside.begin(), inside.end(),
                       std::back_inserter(chosen));
        break;
    case BandMode::Toggle:
        std::set_symmetric_difference(before.begin(), before.end(), inside.begin(), inside.end(),
                                      std::back_inserter(chosen));
        break;
    }
    // The selected region stays the current one while it is chosen.
    SetSelectedRegions(
        chosen, std::binary_search(chosen.begin(), chosen.end(), m_selected) ? m_selected : -1);
    emit RegionsChosen(SelectedRegions(), m_selected);
}

// True also guarantees that Selected() is not null; SelectionBox and ApplyTransform use its points
// without a check of their own.
bool MapToolContext::TransformsVertices() const {
    return m_also.isEmpty() && !m_vertices.isEmpty() && Selected();
}

MapExtent MapToolContext::SelectionBox() const {
    MapExtent box;
    if (TransformsVertices()) {
        const Region* region = Selected();
        for (int v : m_vertices)
            box.Add(region->points[uint32_t(v)].x, region->points[uint32_t(v)].z);
        return box;
    }
    for (int index : SelectedRegions())
        if (!m_scene.LeftOut(index)) box.Add(m_scene.Bounds(index));
    return box;
}

// A box from 10 to 30 in x and 0 to 8 in z gives (20, 4). With nothing to transform the result is
// the origin, so check SelectionBox where that matters.
QPointF MapToolContext::Pivot() const {
    if (PivotPlaced()) return *m_pivot;
    const MapExtent box = SelectionBox();
    if (box.Empty()) return QPointF();
    return QPointF((box.left + box.right) / 2, (box.top + box.bottom) / 2);
}

void MapToolContext::SetPivot(const std::optional<QPointF>& at) {
    m_pivot = at;
    // Stamping the pivot with the version is what makes it lapse: a later selection change raises
    // m_version and PivotPlaced turns false, with no need to clear m_pivot.
    m_pivotVersion = m_version;
    emit RepaintWanted();
}

bool MapToolContext::TransformSelection(const QTransform& transform, const QString& text) {
    return ApplyTransform(transform, TransformsVertices(), text);
}

// Works on copies of the points, so a refused edit leaves both the regions and the pivot as they
// were. Vertices lying on moved ones are carried along only in the vertex case; whole regions move
// by themselves.
bool MapToolContext::ApplyTransform(const QTransform& transform, bool vertices,
                                    const QString& text) {
    // The transform's second coordinate is map z. The mapping runs in double and is narrowed to
    // float only when stored, and the height y is not touched.
    const auto apply = [&transform](Vector3& p) {
        double x = 0, z = 0;
        transform.map(double(p.x), double(p.z), &x, &z);
        p.x = float(x);
        p.z = float(z);
    };
    std::vector<DocumentEdit::PointsChange> changes;
    if (vertices) {
        const Region* region = Selected();
        std::vector<Vector3> points(region->points.begin(), region->points.end());
        for (int v : m_vertices)
            apply(points[size_t(v)]);
        changes = WithSharedVertices(std::move(points), m_vertices);
    } else {
        for (int index : SelectedRegions()) {
            const Region* region = m_scene.RegionAt(index);
            // Regions the map leaves out stay where they are even when selected, matching
            // SelectionBox, which does not count them either.
            if (!region || m_scene.LeftOut(index)) continue;
            DocumentEdit::PointsChange change{index,
                                              {region->points.begin(), region->points.end()}};
            for (Vector3& p : change.points)
                apply(p);
            changes.push_back(std::move(change));
        }
    }
    // Nothing to change, or no edit set, fails without a message; only a refusal by the edit shows
    // one.
    if (changes.empty() || !m_edit) return false;
    if (!m_edit->SetRegionsPoints(changes, text)) {
        ShowMessage(m_edit->LastRefusal());
        return false;
    }
    // The pivot follows only once the edit has been accepted, or it would drift away from points
    // that stayed.
    MovePivot(transform);
    return true;
}

void MapToolContext::MovePivot(const QTransform& transform) {
    if (PivotPlaced()) m_pivot = transform.map(*m_pivot);
}

// `points` holds the new positions, while the region must still hold the old ones: Begin is given
// the old outline and Place the new. Call it before the document changes, and with Selected() not
// null.
std::vector<DocumentEdit::PointsChange>
MapToolContext::WithSharedVertices(std::vector<Vector3> points, const QVector<int>& moved) {
    if (!m_sharedBorders) return {{m_selected, std::move(points)}};
    // The other vertices on the moved ones go with them, as in a drag.
    const Region* region = Selected();
    SharedMove shared;
    shared.Begin(m_scene, m_selected, {region->points.data(), region->points.size()}, moved);
    shared.Place(points);
    return shared.Changes(points);
}

// Unlike ApplyTransform this shows no message on refusal and leaves the pivot alone. The point
// takes all of `to`, height included.
bool MapToolContext::SetSelectedPoint(int point, const Vector3& to, const QString& text) {
    const Region* region = Selected();
    if (!region || !m_edit || point < 0 || uint32_t(point) >= region->points.size()) return false;
    std::vector<Vector3> points(region->points.begin(), region->points.end());
    points[size_t(point)] = to;
    return m_edit->SetRegionsPoints(WithSharedVertices(std::move(points), {point}), text);
}

void MapToolContext::SetPreviewTransform(const std::optional<QTransform>& transform) {
    m_previewTransform = transform;
    emit RepaintWanted();
}

bool MapToolContext::InsideAnySelected(const QPointF& widgetPoint) const {
    const QPointF world = m_view.ToWorld(widgetPoint);
    for (int index : SelectedRegions()) {
        const Region* region = m_scene.RegionAt(index);
        if (region && !m_scene.LeftOut(index) &&
            RegionContainsPoint(*region, float(world.x()), float(world.y())))
            return true;
    }
    return false;
}

void MapToolContext::ChooseRegion(int index) {
    SetSelectedRegion(index);
    // Sends the stored selection rather than the argument, so an index outside the regions is
    // announced as -1.
    emit RegionClicked(m_selected);
}

void MapToolContext::ChooseVertices(const QVector<int>& points) {
    SetSelectedVertices(points);
    emit VerticesSelected(m_vertices);
}

// Removing two regions at 3 means first 3 and delta -2, so first - delta is 5: region 2 stays, 3
// and 4 drop out, and 6 becomes 4. Inserting two there turns 3 into 5. No signal is sent from
// here.
void MapToolContext::FollowRegionsMoved(int first, int delta) {
    QVector<int> also;
    for (int i : m_also)
        if (i < first)
            also << i;
        else if (delta >= 0 || i >= first - delta)
            also << i + delta;
    m_also = also;
    ++m_version;
    if (m_selected < first) return;
    if (delta < 0 && m_selected < first - delta) {
        m_selected = -1; // removed
        // Vertex indices belong to the removed region's outline, so they go with it; a region that
        // merely changes its number keeps them.
        m_vertices.clear();
    } else {
        m_selected += delta;
    }
}

// The span only borrows the points, so do not hold it across an edit or the end of a preview.
std::span<const Vector3> MapToolContext::SelectedOutline() const {
    if (m_preview) return {m_preview->data(), m_preview->size()};
    const Region* region = Selected();
    if (!region) return {};
    return {region->points.data(), region->points.size()};
}

// Only the pointers are stored. Whoever begins a preview must call EndPreview before the points or
// the shared move go away.
void MapToolContext::BeginPreview(const std::vector<Vector3>* points, const SharedMove* shared) {
    m_preview = points;
    m_sharedPreview = shared;
}

void MapToolContext::EndPreview() {
    m_preview = nullptr;
    m_sharedPreview = nullptr;
}

double MapToolContext::HandleRadius() const {
    // Handles shrink with the outline's edges, so a small region is not hidden under them.
    const std::span<const Vector3> points = SelectedOutline();
    if (points.size() < 2) return 4.0;
    double perimeter = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Vector3& a = points[i];
        // The modulo joins the last point to the first, so the closing edge counts too.
        const Vector3& b = points[(i + 1) % points.size()];
        perimeter += std::hypot(double(b.x) - a.x, double(b.z) - a.z);
    }
    // A quarter of the mean edge length in pixels, kept between 1.5 and 4. A perimeter of 40 map
    // units over four points at scale 0.8 gives a mean edge of 8 pixels and a radius of 2.
    return std::clamp(perimeter * m_view.Scale() / double(points.size()) / 4, 1.5, 4.0);
}

int MapToolContext::VertexAt(const QPointF& widgetPoint) const {
    const std::span<const Vector3> points = SelectedOutline();
    // The 3 extra pixels make small handles easier to hit; the reach runs from 4.5 to 7 pixels. A
    // vertex exactly at that distance still counts, and of equally near ones the last wins.
    const double reach = HandleRadius() + 3;
    int best = -1;
    double bestDistance = reach;
    for (size_t i = 0; i < points.size(); ++i) {
        const double d = Distance(m_view.ToWidget(QPointF(points[i].x, points[i].z)), widgetPoint);
        if (d <= bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

// Projects the point onto each edge in widget pixels. For an edge from (0, 0) to (10, 0) and a
// point at (4, 3), the place along it is 0.4 and the distance 3, within the 5 allowed. *t is
// written only when an edge is found, so the caller must test the result first.
int MapToolContext::EdgeAt(const QPointF& widgetPoint, double* t) const {
    const std::span<const Vector3> points = SelectedOutline();
    if (points.size() < 2) return -1;
    int best = -1;
    double bestDistance = kEdgePixels;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const Vector3& a = points[i];
        const Vector3& b = points[(i + 1) % n];
        const QPointF pa = m_view.ToWidget(QPointF(a.x, a.z));
        const QPointF pb = m_view.ToWidget(QPointF(b.x, b.z));
        const QPointF ab = pb - pa;
        const double length2 = QPointF::dotProduct(ab, ab);
        // Two points drawn at the same place have no direction, and the division below would be by
        // zero.
        if (length2 <= 0) continue;
        // Clamping keeps the nearest place on the edge itself rather than on the line running
        // beyond its ends.
        const double along =
            std::clamp(QPointF::dotProduct(widgetPoint - pa, ab) / length2, 0.0, 1.0);
        const double d = Distance(pa + ab * along, widgetPoint);
        if (d <= bestDistance) {
            best = int(i);
            bestDistance = d;
            *t = along;
        }
    }
    return best;
}

bool MapToolContext::NearSelectedOutline(const QPointF& widgetPoint) const {
    double t = 0;
    return VertexAt(widgetPoint) >= 0 || EdgeAt(widgetPoint, &t) >= 0;
}

// Tests the region's own points, not those of a running preview.
bool MapToolContext::InsideSelected(const QPointF& widgetPoint) const {
    const Region* region = Selected();
    const QPointF world = m_view.ToWorld(widgetPoint);
    return region && RegionContainsPoint(*region, float(world.x()), float(world.y()));
}

bool MapToolContext::OnEmptyGround(const QPointF& widgetPoint) const {
    const QPointF world = m_view.ToWorld(widgetPoint);
    return m_scene.RegionContaining(world.x(), world.y()) < 0;
}

// A region selected only along with the current one has a different index, so clicking it selects
// it alone.
void MapToolContext::Click(const QPointF& widgetPoint) {
    const QPointF world = m_view.ToWorld(widgetPoint);
    const int index = m_scene.RegionContaining(world.x(), world.y());
    if (index >= 0 && index != m_selected)
        ChooseRegion(index);
    else if (index >= 0 && !m_vertices.isEmpty())
        ChooseVertices({});
}

// Without `add`, a band that holds no vertex clears the choice. Vertices already chosen may be
// appended twice here; SetSelectedVertices removes the repeats.
void MapToolContext::ChooseVerticesIn(const QRectF& band, bool add) {
    const std::span<const Vector3> points = SelectedOutline();
    if (points.empty()) return;
    QVector<int> chosen = add ? m_vertices : QVector<int>();
    for (size_t i = 0; i < points.size(); ++i)
        if (band.contains(m_view.ToWidget(QPointF(points[i].x, points[i].z)))) chosen << int(i);
    ChooseVertices(chosen);
}

void MapToolContext::SetGridStep(double step) {
    // Snapped divides by the step, so zero must never be stored. NaN fails the first test and
    // infinity the second.
    if (step > 0 && std::isfinite(step)) m_gridStep = step;
}

void MapToolContext::SetGridSnap(bool on) {
    m_gridSnap = on;
    ShowMessage(on ? QStringLiteral("网格吸附：开（步长 %1）").arg(m_gridStep)
                   : QStringLiteral("网格吸附：关"));
}

void MapToolContext::SetSharedBorders(bool on) {
    m_sharedBorders = on;
    ShowMessage(on ? QStringLiteral("拓扑编辑：开（共享的顶点一起移动）")
                   : QStringLiteral("拓扑编辑：关"));
    emit RepaintWanted(); // the marks of the shared vertices come or go
}

void MapToolContext::SetVertexSnap(bool on) {
    m_vertexSnap = on;
    ShowMessage(on ? QStringLiteral("顶点吸附：开") : QStringLiteral("顶点吸附：关"));
}

bool MapToolContext::SnapTarget(const QPointF& widgetPoint, int except, Vector3* target) const {
    if (!m_vertexSnap) return false;
    const QPointF world = m_view.ToWorld(widgetPoint);
    // The pixel reach becomes map units for the scene's search: 8 pixels at scale 2 are 4 units.
    // The square only narrows down the regions; the distance in pixels decides below.
    const double reach = kSnapPixels / m_view.Scale();
    const MapExtent near{world.x() - reach, world.y() - reach, world.x() + reach,
                         world.y() + reach};
    // Of equal distances the last vertex in document order wins, whatever order the scene
    // visits the regions in.
    int bestRegion = -1;
    double bestDistance = kSnapPixels;
    m_scene.ForEachIn(near, [&](int i, const MapExtent&) {
        if (i == except || m_scene.Hidden(i)) return; // a hidden region is nothing to snap to
        const VVector<Vector3>& points = m_scene.RegionAt(i)->points;
        for (uint32_t k = 0; k < points.size(); ++k) {
            const Vector3& p = points[k];
            // A vertex that follows the drag moves with it: no place to snap to.
            if (m_sharedPreview && m_sharedPreview->Follows(i, int(k))) continue;
            const double d = Distance(m_view.ToWidget(QPointF(p.x, p.z)), widgetPoint);
            // As bestRegion starts at -1, a vertex exactly 8 pixels away is accepted too. *target
            // is written only on a hit and otherwise keeps the caller's value.
            if (d < bestDistance || (d == bestDistance && i >= bestRegion)) {
                bestDistance = d;
                bestRegion = i;
                *target = p;
            }
        }
    });
    return bestRegion >= 0;
}

QPointF MapToolContext::Snapped(const QPointF& widgetPoint, int except, bool* onVertex,
                                Vector3* vertex) const {
    *onVertex = SnapTarget(widgetPoint, except, vertex);
    // A vertex hit returns before the grid is looked at, so the point lands exactly on the vertex
    // even off the grid.
    if (*onVertex) return QPointF(vertex->x, vertex->z);
    const QPointF world = m_view.ToWorld(widgetPoint);
    if (!m_gridSnap) return world;
    // Rounds to the nearest multiple: with a step of 10, 27 becomes 2.7, then 3, then 30.
    return QPointF(std::round(world.x() / m_gridStep) * m_gridStep,
                   std::round(world.y() / m_gridStep) * m_gridStep);
}

void MapToolContext::ShowSnap(const std::optional<Vector3>& at) {
    // A drag calls this on every move, so no mark following no mark asks for no repaint.
    if (!at && !m_snap) return;
    m_snap = at;
    emit RepaintWanted();
}

void MapToolContext::FitAll() {
    m_view.SetFollowsFit(true);
    m_view.Fit(m_scene.AllBounds());
    emit RepaintWanted();
}
