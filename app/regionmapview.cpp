/*
 * Draws region outlines, guild buildings and markers as a zoomable map and turns mouse and key
 * gestures into edits. One scale and one offset convert between map and widget points. Background,
 * grid, unselected outlines and buildings live in a cached image that paintEvent updates first;
 * selection, drawing, markers and legend are painted over it. A point drag works on copies and
 * reaches the DocumentEdit on release. The edit's change signals then refresh the cached bounds,
 * types and drawing order, which must keep step with the document's region list.
 */
#include "regionmapview.h"

#include "outlineraster.h"

#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kMargin = 24.0;   // pixels kept free around the fitted map
constexpr double kMinScale = 1e-4; // pixels per map unit
constexpr double kMaxScale = 1e4;
constexpr double kDragThreshold = 4.0; // pixels before a press becomes a drag
constexpr double kGridPixels = 80.0;   // wanted distance of grid lines
constexpr double kMaxGridLines = 200;  // per axis; more means the step is lost in rounding
constexpr double kSnapPixels = 8.0;    // how near a vertex must be to snap to it
constexpr double kEdgePixels = 5.0;    // how near an edge a double click inserts a vertex
constexpr double kPenReach = 3.0;      // pixels an outline's pen reaches past its points
// Above this many regions in view, or when their fills would cover the view this many times,
// the layer draws bare outlines: smoothed edges and fills cost far more than they show then.
constexpr int kDetailedRegions = 3000;
constexpr double kDetailedCover = 4.0;
constexpr int kLabelledBuildings = 200; // buildings in view that still get their labels
constexpr int kMessageMs = 4000;
constexpr int kColourSlots = 10;
const QColor kBackground(0xfa, 0xfa, 0xf7);
const QColor kBuilding(0x8a, 0x4b, 0x08);

const QColor& SlotColour(int slot) {
    static const QColor palette[kColourSlots] = {
        QColor(0x1f, 0x77, 0xb4), // type 0
        QColor(0x2c, 0xa0, 0x2c), // type 1
        QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
        QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
        QColor(0x17, 0xbe, 0xcf), QColor(0xff, 0x7f, 0x0e),
    };
    return palette[slot];
}

// Types 0 and 1 own their slots and the rest share the other eight: type 9 gives 2 + 9 % 8 = 3.
// The unsigned cast keeps negative types in range: -1 becomes 4294967295, whose remainder 7 gives
// slot 9.
int ColourSlot(int type) {
    if (type == 0 || type == 1) return type;
    return 2 + int(unsigned(type) % unsigned(kColourSlots - 2));
}

// The smallest 1, 2 or 5 times a power of ten that is at least `value`.
double NiceStep(double value) {
    // For 40 the power is 10; 10 and 20 are too small, so the step is 50. The value must be
    // positive, which the clamped map scale ensures for the grid.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= value) return f * power;
    // Covers rounding in log10 and pow that leaves even ten times the power just below the value.
    return 10.0 * power;
}

// The grid lines at multiples of `step` between `low` and `high`: their number, and the first
// in `*first`. Far from the origin a step can be lost in the coordinates' rounding, so lines are
// counted rather than stepped to, and a span that would need more than a screenful gets none.
int GridLineCount(double low, double high, double step, double* first) {
    // Lines are numbered by their multiple of the step. From -30 to 130 with step 50 they run from
    // 0 to 2, which gives three lines at 0, 50 and 100.
    const double from = std::ceil(low / step);
    const double count = std::floor(high / step) - from + 1;
    *first = from * step;
    // The range is tested while the count is still a double, because converting a huge or
    // non-finite double to int is undefined.
    return std::isfinite(count) && count > 0 && count <= kMaxGridLines ? int(count) : 0;
}

// Area and inside test of an outline in the map's (x, z).
double OutlineArea(const VVector<Vector3>& points) {
    // The shoelace sum gives twice the signed area; its sign depends on the direction the points
    // run in, hence the absolute value. The index wraps so that the last point closes to the
    // first.
    double twice = 0;
    for (uint32_t i = 0, n = points.size(); i < n; ++i) {
        const Vector3& a = points[i];
        const Vector3& b = points[(i + 1) % n];
        twice += double(a.x) * b.z - double(b.x) * a.z;
    }
    return std::abs(twice) / 2;
}

// Even-odd test: a ray towards greater x flips `inside` at each edge it crosses. The first
// condition holds only when the ends lie on different sides of the point's z, so the division
// below never meets zi equal to zj. An edge along the ray is thereby skipped.
bool OutlineContains(const Vector3* points, size_t n, const QPointF& world) {
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = points[i].x, zi = points[i].z, xj = points[j].x, zj = points[j].z;
        if ((zi > world.y()) != (zj > world.y()) &&
            world.x() < (xj - xi) * (world.y() - zi) / (zj - zi) + xi)
            inside = !inside;
    }
    return inside;
}

double Distance(const QPointF& a, const QPointF& b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

void RegionMapView::Extent::Add(double x, double z) {
    // The first point sets all four sides. `top` is the smallest z and `bottom` the largest, as
    // greater z is drawn further down.
    if (Empty()) {
        left = right = x;
        top = bottom = z;
        return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, z);
    bottom = std::max(bottom, z);
}

void RegionMapView::Extent::Add(const Extent& o) {
    // An empty extent has no sides worth adding. For others two opposite corners are enough to
    // cover the whole rectangle.
    if (o.Empty()) return;
    Add(o.left, o.top);
    Add(o.right, o.bottom);
}

RegionMapView::RegionMapView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("regionMap"));
    // Without tracking, moves arrive only while a button is held, and the cursor position and the
    // drawing's preview line need them at other times too.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(80, 60);
    setCursor(Qt::CrossCursor);
    // paintEvent covers the widget with the layer image, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("滚轮缩放，拖动平移，单击选中区域\n"
                              "拖动顶点或区域移动它们，Shift 单击或框选多个顶点\n"
                              "双击边插入顶点，Delete 删除选中的顶点\n"
                              "Enter 绘制新区域；G 网格吸附，Ctrl+G 网格步长，V 顶点吸附\n"
                              "方向键平移，Home 显示全图"));
    m_messageTimer.setSingleShot(true);
    connect(&m_messageTimer, &QTimer::timeout, this, [this] {
        m_message.clear();
        update();
    });
}

void RegionMapView::SetEdit(DocumentEdit* edit) {
    // Disconnects the old edit first, or its later signals would still change this view's lists.
    if (m_edit) disconnect(m_edit, nullptr, this, nullptr);
    m_edit = edit;
    if (m_edit) {
        connect(m_edit, &DocumentEdit::DocumentReplaced, this, &RegionMapView::OnDocumentReplaced);
        connect(m_edit, &DocumentEdit::RecordsChanged, this, &RegionMapView::OnRecordsChanged);
        // `destroyed` comes from QObject's destructor, when the DocumentEdit part is already gone.
        // The pointer is therefore cleared before the reset looks for a document.
        connect(m_edit, &QObject::destroyed, this, [this] {
            m_edit = nullptr;
            OnDocumentReplaced();
        });
    }
    OnDocumentReplaced();
}

// Returns null without a document and for any index outside the list, so callers can pass
// m_selected as it is and take null to mean that nothing is selected.
const Region* RegionMapView::RegionAt(int index) const {
    const Region* document = Document();
    if (!document || index < 0 || uint32_t(index) >= document->allRegions.size()) return nullptr;
    return document->allRegions[uint32_t(index)];
}

void RegionMapView::OnDocumentReplaced() {
    m_gesture = Gesture::None;
    m_drawing = false;
    m_drawn.clear();
    m_selected = -1;
    m_selectedVertices.clear();
    m_markers.clear();
    RebuildBounds();
    // Stays set until the user pans, zooms or centres on a record. Until then a resize fits the
    // map again, which matters when the document arrives before the widget has its final size.
    m_fitPending = true;
    FitAll();
    InvalidateLayer();
}

void RegionMapView::OnRecordsChanged(RecordKind kind, int first, int last, bool structural) {
    if (kind == RecordKind::Transport) return; // the page sets the marks it wants shown
    if (kind == RecordKind::GuildBuilding) {
        InvalidateLayer();
        update();
        return;
    }
    if (structural) {
        // The bounds are not rebuilt yet, so OutlineCount still gives the number before the
        // change. A positive difference means insertion, a negative one removal.
        const int delta = int(Document()->allRegions.size()) - OutlineCount();
        if (m_selected >= first) {
            // Keeps the selection on the same region. If two regions go from position 3, delta is
            // -2: a selected 4 is below 5 and is cleared, a selected 7 becomes 5. One inserted at
            // 3 moves a selected 3 to 4.
            if (delta < 0 && m_selected < first - delta) {
                m_selected = -1; // removed
                m_selectedVertices.clear();
            } else {
                m_selected += delta;
            }
        }
        // A point drag holds copies of the points for one region index, which may now name another
        // region. A pan does not depend on the list and goes on.
        if (m_gesture == Gesture::MoveVertices || m_gesture == Gesture::MoveRegion)
            m_gesture = Gesture::None;
        // Has to come after delta was taken, since it brings the cached lists to the new length.
        RebuildBounds();
        InvalidateLayer();
        update();
        return;
    }
    for (int i = first; i <= last && i < OutlineCount(); ++i) {
        const Region* region = RegionAt(i);
        // The selected region is not part of the layer, so its change needs no layer repaint, just
        // the update at the end.
        if (i == m_selected) {
            // The document changed under a drag of this region: the drag ends.
            if (m_gesture == Gesture::MoveVertices || m_gesture == Gesture::MoveRegion)
                m_gesture = Gesture::None;
            // The change may have left fewer points, so vertex indices at or past the new count
            // are dropped.
            const int count = int(region->points.size());
            m_selectedVertices.erase(std::remove_if(m_selectedVertices.begin(),
                                                    m_selectedVertices.end(),
                                                    [count](int v) { return v >= count; }),
                                     m_selectedVertices.end());
        } else {
            // The old bounds are marked here and the new ones after the update below, so the
            // outline is erased where it was and drawn where it is now.
            InvalidateWorld(m_bounds[size_t(i)]);
        }
        // The old type has to be uncounted before m_types is overwritten, as nothing else
        // remembers it.
        CountType(m_types[size_t(i)], -1);
        m_types[size_t(i)] = region->type;
        CountType(region->type, 1);
        m_bounds[size_t(i)] = PointBounds(region->points.data(), region->points.size());
        // Reads the bounds just stored, so it must follow their update.
        Reorder(i);
        if (i != m_selected) InvalidateWorld(m_bounds[size_t(i)]);
    }
    update();
}

void RegionMapView::Reorder(int index) {
    // Keeps m_order sorted by the top of the bounds without sorting everything again. The entry
    // holds its own copy of the bounds, so it is taken out and inserted anew, behind entries with
    // the same top.
    auto at = std::find_if(m_order.begin(), m_order.end(),
                           [index](const Ordered& o) { return o.index == index; });
    if (at != m_order.end()) m_order.erase(at);
    const Extent& bounds = m_bounds[size_t(index)];
    if (bounds.Empty()) return; // nothing to draw
    auto to = std::upper_bound(m_order.begin(), m_order.end(), bounds.top,
                               [](double top, const Ordered& o) { return top < o.bounds.top; });
    m_order.insert(to, {bounds, index});
}

// Calls visit(index, bounds) for each region whose bounds overlap `world`, in drawing order.
template <class Visit> void RegionMapView::ForEachIn(const Extent& world, Visit visit) const {
    for (const Ordered& o : m_order) {
        // The order is sorted by top, so once one region starts below the area, none after it can
        // overlap.
        if (o.bounds.top > world.bottom) break;
        if (o.bounds.Overlaps(world)) visit(o.index, o.bounds);
    }
}

void RegionMapView::CountType(int32_t type, int by) {
    // emplace starts a new type at zero and leaves an existing count alone. Types whose count
    // falls to zero are erased, so the legend shows just those present.
    auto it = m_typeCounts.emplace(type, 0).first;
    it->second += by;
    if (it->second <= 0) m_typeCounts.erase(it);
}

// Fills m_bounds and m_types with one entry per region of the document, under the same index.
// m_order leaves out regions without points, so its positions are not region indices.
void RegionMapView::RebuildBounds() {
    const Region* document = Document();
    const uint32_t count = document ? document->allRegions.size() : 0;
    m_bounds.resize(count);
    m_types.resize(count);
    m_typeCounts.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const Region* region = document->allRegions[i];
        m_bounds[i] = PointBounds(region->points.data(), region->points.size());
        m_types[i] = region->type;
        CountType(region->type, 1);
    }
    if (m_selected >= int(count)) m_selected = -1;
    m_order.clear();
    for (uint32_t i = 0; i < count; ++i)
        if (!m_bounds[i].Empty()) m_order.push_back({m_bounds[i], int(i)});
    // Stable, so that regions with the same top are drawn in file order.
    std::stable_sort(m_order.begin(), m_order.end(), [](const Ordered& a, const Ordered& b) {
        return a.bounds.top < b.bounds.top;
    });
}

RegionMapView::Extent RegionMapView::PointBounds(const Vector3* points, size_t count) {
    Extent extent;
    for (size_t i = 0; i < count; ++i)
        extent.Add(points[i].x, points[i].z);
    return extent;
}

// Regions use the cached bounds; transport boxes and guild buildings are measured from the
// document on the spot. An index outside its list gives an empty extent, which CentreOn turns into
// false.
RegionMapView::Extent RegionMapView::RecordBounds(RecordKind kind, int index) const {
    const Region* document = Document();
    if (!document || index < 0) return Extent();
    switch (kind) {
    case RecordKind::Region:
        return index < OutlineCount() ? m_bounds[size_t(index)] : Extent();
    case RecordKind::Transport: {
        if (uint32_t(index) >= document->transportBoxes.size()) return Extent();
        const TransportBox* box = document->transportBoxes[uint32_t(index)];
        const Vector3 points[] = {box->vectorA, box->vectorB, box->vectorC};
        return PointBounds(points, 3);
    }
    case RecordKind::GuildBuilding:
        if (uint32_t(index) >= document->guildBuildings.size()) return Extent();
        return PointBounds(&document->guildBuildings[uint32_t(index)]->vectorA, 1);
    }
    return Extent();
}

void RegionMapView::SetSelectedRegion(int index) {
    // Treats an index outside the list as no selection. No signal is sent from here; the mouse and
    // drawing code emit RegionClicked themselves, so a caller that sets the selection does not
    // hear its own choice back.
    if (index < 0 || index >= OutlineCount()) index = -1;
    if (index == m_selected) return;
    // A started click or drag refers to the old selection and is dropped, while a pan has nothing
    // to do with it.
    if (m_gesture != Gesture::Pan) m_gesture = Gesture::None;
    // The old selection joins the layer, the new one leaves it to be drawn on top.
    if (m_selected >= 0) InvalidateWorld(m_bounds[size_t(m_selected)]);
    if (index >= 0) InvalidateWorld(m_bounds[size_t(index)]);
    m_selected = index;
    m_selectedVertices.clear();
    update();
}

void RegionMapView::SetSelectedVertices(const QVector<int>& points) {
    const Region* region = RegionAt(m_selected);
    // Keeps valid indices once each and in rising order: {5, 2, 2, -1} on a region of four points
    // becomes {2}. Without a selected region the result is empty.
    QVector<int> kept;
    for (int p : points)
        if (region && p >= 0 && p < int(region->points.size()) && !kept.contains(p)) kept << p;
    std::sort(kept.begin(), kept.end());
    // Compared by hand: the list's own == hands memcmp a null pointer when an empty list meets
    // a cleared one.
    if (std::equal(kept.begin(), kept.end(), m_selectedVertices.begin(), m_selectedVertices.end()))
        return;
    m_selectedVertices = kept;
    update();
}

void RegionMapView::SetMarkers(const QVector<Marker>& markers) {
    // Markers are painted over the layer, so a plain update is enough and the layer stays valid.
    m_markers = markers;
    update();
}

void RegionMapView::FitAll() {
    Extent bounds;
    for (const Extent& e : m_bounds)
        bounds.Add(e);
    if (const Region* document = Document())
        for (const GuildBuilding* building : document->guildBuildings)
            bounds.Add(building->vectorA.x, building->vectorA.z);
    for (const Marker& marker : m_markers)
        bounds.Add(marker.position.x(), marker.position.y());
    // With nothing to show, a square of 200 units around the origin is fitted instead.
    QRectF area = bounds.Empty() ? QRectF(-100, -100, 200, 200)
                                 : QRectF(QPointF(bounds.left, bounds.top),
                                          QPointF(bounds.right, bounds.bottom));
    // A single point or a line still needs an area to fit.
    const double extent = std::max({area.width(), area.height(), 1.0});
    if (area.width() < extent / 100 || area.height() < extent / 100)
        area.adjust(-extent / 2, -extent / 2, extent / 2, extent / 2);

    // A small map keeps a tenth of its size free instead, or the margin would take it all.
    const double margin = std::min({kMargin, width() / 10.0, height() / 10.0});
    // At least one pixel, which keeps the scale computed below positive when the widget has no
    // size yet.
    const double w = std::max(1.0, width() - 2 * margin);
    const double h = std::max(1.0, height() - 2 * margin);
    // The smaller of the two ratios lets both sides fit.
    const double scale =
        std::clamp(std::min(w / area.width(), h / area.height()), kMinScale, kMaxScale);
    // The offset puts this point at the middle of the widget, so spare room is shared equally on
    // both sides.
    const QPointF centre = area.center();
    SetView(scale,
            QPointF(width() / 2.0 - centre.x() * scale, height() / 2.0 - centre.y() * scale));
}

bool RegionMapView::CentreOn(RecordKind kind, int index) {
    const Extent bounds = RecordBounds(kind, index);
    if (bounds.Empty()) return false;
    const double margin = std::min({kMargin, width() / 10.0, height() / 10.0});
    const double w = std::max(1.0, width() - 2 * margin);
    const double h = std::max(1.0, height() - 2 * margin);
    double scale = m_scale;
    const double bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
    // The current zoom is kept if the record fits. Otherwise it is reduced just enough: 200 by 50
    // units at scale 5 in a room of 600 by 400 pixels would be 1000 wide, so the scale becomes 3.
    // The 1e-9 guards the division when the bounds have no width or height.
    if (bw * scale > w || bh * scale > h)
        scale = std::clamp(std::min(w / std::max(bw, 1e-9), h / std::max(bh, 1e-9)), kMinScale,
                           kMaxScale);
    const QPointF centre((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    // Otherwise the next resize would fit the whole map again and lose the record.
    m_fitPending = false;
    SetView(scale,
            QPointF(width() / 2.0 - centre.x() * scale, height() / 2.0 - centre.y() * scale));
    return true;
}

QPointF RegionMapView::ToWidget(const QPointF& world) const {
    return world * m_scale + m_offset;
}

QPointF RegionMapView::ToWorld(const QPointF& widget) const {
    // The inverse of ToWidget. It needs a scale other than zero, which the lower limit applied
    // when fitting and zooming provides.
    return (widget - m_offset) / m_scale;
}

int RegionMapView::OutlineAt(const QPointF& widgetPoint) const {
    const QPointF world = ToWorld(widgetPoint);
    // A rectangle without size at the cursor lets the cached bounds rule out most work before the
    // outline test, whose cost grows with the number of points.
    const Extent at{world.x(), world.y(), world.x(), world.y()};
    int best = -1;
    double bestArea = 0;
    for (int i = 0; i < OutlineCount(); ++i) {
        if (!m_bounds[size_t(i)].Overlaps(at)) continue;
        const Region* region = RegionAt(i);
        // Fewer than three points enclose nothing, so such a region cannot be hit by its inside.
        if (region->points.size() < 3 ||
            !OutlineContains(region->points.data(), region->points.size(), world))
            continue;
        const double area = OutlineArea(region->points);
        // The smallest region under the cursor wins, so one lying inside a larger one can still be
        // clicked. On equal areas the lower index stays.
        if (best < 0 || area < bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

QColor RegionMapView::TypeColour(int type) {
    return SlotColour(ColourSlot(type));
}

void RegionMapView::SetView(double scale, const QPointF& offset) {
    // The layer is not invalidated here: UpdateLayer compares this scale and offset with those the
    // layer was drawn at and decides between scrolling and redrawing.
    m_scale = scale;
    m_offset = offset;
    update();
}

void RegionMapView::ZoomAbout(const QPointF& widgetPoint, double factor) {
    const double scale = std::clamp(m_scale * factor, kMinScale, kMaxScale);
    // Has to be taken at the old scale. At scale 2 and offset 0, pixel 100 is map position 50;
    // zooming by 1.25 gives scale 2.5 and offset 100 - 125 = -25, and 50 * 2.5 - 25 is 100 again.
    const QPointF world = ToWorld(widgetPoint);
    m_fitPending = false;
    SetView(scale, widgetPoint - world * scale);
}

void RegionMapView::Pan(const QPointF& pixels) {
    m_fitPending = false;
    SetView(m_scale, m_offset + pixels);
}

// The layer.

void RegionMapView::InvalidateLayer() {
    // Marks the layer for a full redraw, which makes the dirty parts pointless. It does not ask
    // for a repaint; callers do that with update or through SetView.
    m_layerWhole = true;
    m_dirty.clear();
}

void RegionMapView::InvalidateWorld(const Extent& area) {
    if (area.Empty() || m_layerWhole) return;
    if (m_dirty.size() >= 16) { // many scattered parts: drawing it whole costs no more
        InvalidateLayer();
        return;
    }
    m_dirty.push_back(area);
}

RegionMapView::Extent RegionMapView::VisibleWorld(const QRect& area) const {
    // The area is widened by the pen's reach, so that an outline just outside whose pen touches
    // the area is drawn too.
    const QPointF a = ToWorld(QPointF(area.topLeft()) - QPointF(kPenReach, kPenReach));
    // QRect's bottomRight is the last pixel inside, hence one more: an area of 100 pixels from 0
    // ends at 99, and 99 + 4 is 3 past its edge at 100.
    const QPointF b = ToWorld(QPointF(area.bottomRight()) + QPointF(kPenReach + 1, kPenReach + 1));
    return {a.x(), a.y(), b.x(), b.y()};
}

void RegionMapView::UpdateLayer() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    // A new QImage holds undefined pixels, so a change of size or pixel ratio has to redraw
    // everything.
    if (m_layer.size() != pixels) {
        m_layer = QImage(pixels, QImage::Format_RGB32);
        m_layer.setDevicePixelRatio(ratio);
        m_layerWhole = true;
    }
    if (m_layerScale != m_scale) m_layerWhole = true;
    if (!m_layerWhole && m_layerOffset != m_offset) {
        // A pan by whole pixels moves what is drawn; any other change draws everything.
        const QPointF moved = (m_offset - m_layerOffset) * ratio;
        const int dx = int(std::lround(moved.x())), dy = int(std::lround(moved.y()));
        // The small tolerance takes up rounding in the offsets. A shift as large as the view
        // leaves nothing to reuse, and with a pixel ratio other than 1 the layer is not scrolled
        // at all.
        if (std::abs(moved.x() - dx) > 1e-6 || std::abs(moved.y() - dy) > 1e-6 ||
            std::abs(dx) >= pixels.width() || std::abs(dy) >= pixels.height() || ratio != 1.0) {
            m_layerWhole = true;
        } else {
            ScrollLayer(dx, dy);
            m_layerOffset = m_offset;
            // Fills the strips the scroll uncovered: after a move of 30 pixels to the right these
            // are columns 0 to 29. A diagonal move uncovers a strip on each axis.
            if (dx > 0) PaintLayer(QRect(0, 0, dx, height()));
            if (dx < 0) PaintLayer(QRect(width() + dx, 0, -dx, height()));
            if (dy > 0) PaintLayer(QRect(0, 0, width(), dy));
            if (dy < 0) PaintLayer(QRect(0, height() + dy, width(), -dy));
        }
    }
    m_layerScale = m_scale;
    m_layerOffset = m_offset;
    if (m_layerWhole) {
        int visible = 0;
        double cover = 0; // pixels the visible regions' bounds cover, each at most the view
        const double view = double(width()) * height();
        const Extent world = VisibleWorld(rect());
        ForEachIn(world, [&](int, const Extent& e) {
            ++visible;
            // Each region counts for at most one view, so a single huge one cannot use up the
            // allowance. For a view of 800 by 600 fills are dropped above 1920000 covered pixels.
            cover += std::min(view, (e.right - e.left) * (e.bottom - e.top) * m_scale * m_scale);
        });
        // Decided only on a full redraw. Partial repaints and scrolls use the stored choice, so
        // old and new parts of the image have the same style.
        m_layerDetailed = visible <= kDetailedRegions && cover <= kDetailedCover * view;
        // Reads m_layerDetailed and fills the flags PaintBuildings uses, so it belongs between the
        // two.
        ChooseBuildingLabels();
        PaintLayer(rect());
    } else {
        // The dirty parts are kept in map units, so they are still right after a pan scrolled the
        // layer.
        for (const Extent& e : m_dirty) {
            const QPointF a = ToWidget(QPointF(e.left, e.top));
            const QPointF b = ToWidget(QPointF(e.right, e.bottom));
            // Rounded outwards and widened by 4 pixels, the pen's reach plus one for smoothed
            // edges, or a rim of the old outline would stay behind.
            const QRect area = QRectF(a, b).toAlignedRect().adjusted(
                -int(kPenReach) - 1, -int(kPenReach) - 1, int(kPenReach) + 1, int(kPenReach) + 1);
            if (area.intersects(rect())) PaintLayer(area & rect());
        }
    }
    m_layerWhole = false;
    m_dirty.clear();
}

void RegionMapView::ScrollLayer(int dx, int dy) {
    // Works in image pixels, which equal widget pixels here because UpdateLayer scrolls only at a
    // pixel ratio of 1.
    const int w = m_layer.width(), h = m_layer.height();
    const int rowBytes = (w - std::abs(dx)) * 4;
    // Rows are copied in an order that never overwrites one still to be read. With 100 rows and dy
    // = 10 it starts with 89 to 99 and goes up; with dy = -10 it starts with 10 to 0 and goes
    // down.
    const int from = dy > 0 ? h - 1 - dy : -dy; // rows move away from the side they go to
    const int step = dy > 0 ? -1 : 1;
    for (int n = 0, y = from; n < h - std::abs(dy); ++n, y += step) {
        // Format_RGB32 takes four bytes per pixel. For dx = 5 the row is read from column 0 and
        // written from column 5; for dx = -5 the other way round.
        const uchar* source = m_layer.constScanLine(y) + 4 * std::max(0, -dx);
        uchar* target = m_layer.scanLine(y + dy) + 4 * std::max(0, dx);
        // On a purely sideways scroll source and target overlap within one row, which memmove
        // allows and memcpy does not.
        std::memmove(target, source, size_t(rowBytes));
    }
}

// Repaints one rectangle of the layer from the bottom up: background, grid, outlines, then
// buildings. It uses the current scale and offset, so the rest of the image must already match
// them.
void RegionMapView::PaintLayer(const QRect& area) {
    OutlineRaster raster(m_layer, area);
    raster.Fill(kBackground.rgb());
    PaintGridLines(raster, area);

    const Extent world = VisibleWorld(area);
    const Region* document = Document();
    const double ox = m_offset.x(), oy = m_offset.y(), scale = m_scale;
    // The outline's points in widget pixels; false for one smaller than a pixel, whose
    // position goes into *dot instead.
    auto project = [&](int i, QPointF* dot) {
        const Extent& b = m_bounds[size_t(i)];
        // Checked on both sides, so a long thin region still gets its outline.
        if ((b.right - b.left) * scale < 1 && (b.bottom - b.top) * scale < 1) {
            *dot = QPointF(b.left * scale + ox, b.top * scale + oy);
            return false;
        }
        const VVector<Vector3>& points = document->allRegions[uint32_t(i)]->points;
        // The buffer is shared to save an allocation per region; its points are good only until
        // the next call of project.
        m_scratch.resize(points.size());
        for (uint32_t p = 0; p < points.size(); ++p)
            m_scratch[p] = QPointF(points[p].x * scale + ox, points[p].z * scale + oy);
        return true;
    };
    QPainter painter(&m_layer);
    // Translucent fills reach beyond a partial repaint. Without the clip they would be laid a
    // second time over pixels that already have them and darken them.
    painter.setClipRect(area);
    if (!m_layerDetailed) {
        // Top to bottom, so that the pixels being written stay in a band of the image.
        ForEachIn(world, [&](int i, const Extent&) {
            // The selected region is left to PaintSelection, so dragging its points does not touch
            // the layer.
            if (i == m_selected) return;
            const QRgb colour = SlotColour(ColourSlot(m_types[size_t(i)])).rgb();
            QPointF dot;
            if (project(i, &dot))
                raster.Outline(m_scratch.data(), int(m_scratch.size()), colour);
            else
                raster.Points(&dot, 1, colour);
        });
    } else {
        // By colour, so that the pen changes ten times at most.
        for (std::vector<int>& slot : m_slots)
            slot.clear();
        // Collecting in drawing order keeps that order within a colour; across colours the slot
        // number decides what lies on top.
        ForEachIn(world, [&](int i, const Extent&) {
            if (i != m_selected) m_slots[ColourSlot(m_types[size_t(i)])].push_back(i);
        });
        painter.setRenderHint(QPainter::Antialiasing);
        for (int slot = 0; slot < kColourSlots; ++slot) {
            const QColor& colour = SlotColour(slot);
            QColor fill = colour;
            fill.setAlpha(40);
            painter.setPen(QPen(colour, 1.5));
            painter.setBrush(fill);
            for (int i : m_slots[slot]) {
                QPointF dot;
                if (project(i, &dot))
                    painter.drawPolygon(m_scratch.data(), int(m_scratch.size()));
                else
                    painter.drawPoint(dot);
            }
        }
    }
    PaintBuildings(painter, world);
}

void RegionMapView::PaintGridLines(OutlineRaster& raster, const QRect& area) const {
    // Turns the wanted pixel distance into map units: at scale 2, 80 pixels are 40 units, which
    // become a step of 50, or 100 pixels.
    const double step = NiceStep(kGridPixels / m_scale);
    const QPointF topLeft = ToWorld(QPointF(area.topLeft()));
    const QPointF bottomRight = ToWorld(QPointF(area.bottomRight()) + QPointF(1, 1));
    const QRgb line = qRgb(0xe2, 0xe2, 0xdc);
    const QRgb axis = qRgb(0xb8, 0xb8, 0xb0);
    double first = 0;
    for (int i = 0, n = GridLineCount(topLeft.x(), bottomRight.x(), step, &first); i < n; ++i) {
        const double x = first + i * step;
        // Rounded to a whole pixel, so that a line drawn in a partial repaint meets the piece
        // already in the layer.
        const double px = std::round(ToWidget(QPointF(x, 0)).x());
        // The line at zero gets the axis colour. Half a step of tolerance finds it even when the
        // multiplication leaves a tiny remainder, and no other line lies that close.
        raster.Line(QPointF(px, 0), QPointF(px, height() - 1),
                    std::abs(x) < step / 2 ? axis : line);
    }
    for (int i = 0, n = GridLineCount(topLeft.y(), bottomRight.y(), step, &first); i < n; ++i) {
        const double z = first + i * step;
        const double py = std::round(ToWidget(QPointF(0, z)).y());
        raster.Line(QPointF(0, py), QPointF(width() - 1, py), std::abs(z) < step / 2 ? axis : line);
    }
}

// The numbers are painted on the widget at each paint and not into the layer: they stay at its top
// and left edges, while a scroll would carry them away.
void RegionMapView::PaintGridLabels(QPainter& painter) const {
    const double step = NiceStep(kGridPixels / m_scale);
    const QPointF topLeft = ToWorld(QPointF(0, 0));
    const QPointF bottomRight = ToWorld(QPointF(width(), height()));
    const QFontMetrics metrics(font());
    painter.setPen(QColor(0x80, 0x80, 0x78));
    double first = 0;
    for (int i = 0, n = GridLineCount(topLeft.x(), bottomRight.x(), step, &first); i < n; ++i) {
        const double x = first + i * step;
        // The same step and rounding as in PaintGridLines, so a number stands at its line.
        const double px = std::round(ToWidget(QPointF(x, 0)).x());
        // A label cut by the map's edge would read as another number.
        const QString label = QString::number(x, 'g', 6);
        if (px + 3 + metrics.horizontalAdvance(label) > width()) continue;
        painter.drawText(QPointF(px + 3, metrics.ascent() + 2), label);
    }
    for (int i = 0, n = GridLineCount(topLeft.y(), bottomRight.y(), step, &first); i < n; ++i) {
        const double z = first + i * step;
        const double py = std::round(ToWidget(QPointF(0, z)).y());
        if (py - 3 - metrics.ascent() < 0) continue; // cut by the top edge
        painter.drawText(QPointF(3, py - 3), QString::number(z, 'g', 6));
    }
}

QString RegionMapView::BuildingLabel(int index) {
    return QStringLiteral("公会建筑 %1").arg(index);
}

void RegionMapView::ChooseBuildingLabels() {
    const Region* document = Document();
    const uint32_t count = document ? document->guildBuildings.size() : 0;
    // One flag per building, cleared first, so the early returns below leave the map without
    // labels.
    m_labelled.assign(count, false);
    if (!m_layerDetailed || count == 0) return;
    // Labels are chosen for the view and a screenful around it, so that a pan keeps them; in
    // file order, each where it covers no label or mark chosen before it.
    const Extent view = VisibleWorld(rect());
    // One view's width and height more on each side, so the labels are chosen over an area three
    // views wide and three high.
    const Extent around = VisibleWorld(rect().adjusted(-width(), -height(), width(), height()));
    std::vector<uint32_t> near;
    int inView = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3& p = document->guildBuildings[i]->vectorA;
        const Extent at{p.x, p.z, p.x, p.z};
        if (!around.Overlaps(at)) continue;
        near.push_back(i);
        // Just the buildings in the view itself count towards the limit; those around it are
        // candidates but do not switch the labels off.
        inView += view.Overlaps(at);
    }
    if (inView > kLabelledBuildings) return;
    const QFontMetrics metrics(font());
    std::vector<QRectF> taken;
    for (uint32_t i : near) {
        const Vector3& p = document->guildBuildings[i]->vectorA;
        const QPointF at = ToWidget(QPointF(p.x, p.z));
        // Must match where PaintBuildings draws the text: its baseline starts 6 right of and 4
        // below the point, so the top lies one ascent above that.
        const QRectF label(at.x() + 6, at.y() + 4 - metrics.ascent(),
                           metrics.horizontalAdvance(BuildingLabel(int(i))), metrics.height());
        const bool free = std::none_of(taken.begin(), taken.end(),
                                       [&](const QRectF& r) { return r.intersects(label); });
        // The mark is drawn whether or not its label is, so its place is taken in both cases. It
        // is added after the test, so a label is not checked against its own mark.
        taken.push_back(QRectF(at - QPointF(4, 4), QSizeF(8, 8)));
        if (free) {
            taken.push_back(label);
            m_labelled[i] = true;
        }
    }
}

void RegionMapView::PaintBuildings(QPainter& painter, const Extent& world) const {
    const Region* document = Document();
    if (!document || document->guildBuildings.empty()) return;
    // A label reaches right of its mark; a mark whose label could show is drawn too.
    const QFontMetrics metrics(font());
    // The width of a sample label in map units; dividing by the scale keeps the reach the same
    // number of pixels at any zoom.
    const double reach =
        (metrics.horizontalAdvance(QStringLiteral("公会建筑 00000")) + 12) / m_scale;
    const Extent near{world.left - reach, world.top - reach, world.right, world.bottom + reach};
    std::vector<int> shown;
    for (uint32_t i = 0; i < document->guildBuildings.size(); ++i) {
        const Vector3& p = document->guildBuildings[i]->vectorA;
        if (near.Overlaps({p.x, p.z, p.x, p.z})) shown.push_back(int(i));
    }
    painter.save();
    // Keeps the small squares sharp. restore at the end gives the painter back the settings
    // PaintLayer made.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(kBuilding);
    for (int i : shown) {
        const Vector3& p = document->guildBuildings[uint32_t(i)]->vectorA;
        const QPointF at = ToWidget(QPointF(p.x, p.z));
        painter.drawRect(QRectF(at - QPointF(3.5, 3.5), QSizeF(7, 7)));
    }
    painter.setPen(kBuilding.darker(130));
    // A second pass, so that no mark is painted over a label.
    for (int i : shown) {
        // The flags are chosen anew only on a full redraw; the size test keeps an index beyond
        // them from being read.
        if (size_t(i) >= m_labelled.size() || !m_labelled[size_t(i)]) continue;
        const Vector3& p = document->guildBuildings[uint32_t(i)]->vectorA;
        painter.drawText(ToWidget(QPointF(p.x, p.z)) + QPointF(6, 4), BuildingLabel(i));
    }
    painter.restore();
}

// Painting.

void RegionMapView::paintEvent(QPaintEvent*) {
    // Has to run before the layer is copied to the widget. What is painted afterwards changes with
    // the mouse or must lie on top of the outlines.
    UpdateLayer();
    QPainter painter(this);
    painter.drawImage(0, 0, m_layer);
    PaintGridLabels(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintSelection(painter);
    PaintDrawing(painter);
    PaintMarkers(painter);
    if (m_gesture == Gesture::RubberBand) {
        painter.setPen(QPen(QColor(0x20, 0x50, 0xa0), 1, Qt::DashLine));
        painter.setBrush(QColor(0x20, 0x50, 0xa0, 30));
        painter.drawRect(m_band);
    }
    if (m_snapShown) {
        painter.setPen(QPen(QColor(0xe0, 0x60, 0x00), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ToWidget(QPointF(m_snapPoint.x, m_snapPoint.z)), 7, 7);
    }
    PaintLegend(painter);
    PaintMessage(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    if (hasFocus()) {
        // The map takes Enter, Delete and the arrows while it has the focus: it says so.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    } else {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

const std::vector<Vector3>& RegionMapView::SelectedPoints() const {
    // During a point drag the moved copies are shown, although the document still holds the old
    // points until the release.
    if (m_gesture == Gesture::MoveVertices || m_gesture == Gesture::MoveRegion) return m_dragPoints;
    static const std::vector<Vector3> none;
    const Region* region = RegionAt(m_selected);
    if (!region) return none;
    // Refills a shared buffer, so the returned reference serves until the next call.
    // PaintSelection has turned the points into its own polygon before HandleRadius calls this
    // again.
    m_scratchPoints.assign(region->points.begin(), region->points.end());
    return m_scratchPoints;
}

double RegionMapView::HandleRadius() const {
    // Handles shrink with the outline's edges, so a small region is not hidden under them.
    const std::vector<Vector3>& points = SelectedPoints();
    if (points.size() < 2) return 4.0;
    double perimeter = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Vector3& a = points[i];
        const Vector3& b = points[(i + 1) % points.size()];
        perimeter += std::hypot(double(b.x) - a.x, double(b.z) - a.z);
    }
    // A quarter of the average edge length in pixels, kept between 1.5 and 4. Four points with a
    // perimeter of 40 units at scale 1 give 40 / 4 / 4 = 2.5.
    return std::clamp(perimeter * m_scale / double(points.size()) / 4, 1.5, 4.0);
}

void RegionMapView::PaintSelection(QPainter& painter) const {
    const Region* region = RegionAt(m_selected);
    if (!region) return;
    const std::vector<Vector3>& points = SelectedPoints();
    if (points.empty()) return;
    QPolygonF shape;
    shape.reserve(qsizetype(points.size()));
    for (const Vector3& p : points)
        shape << ToWidget(QPointF(p.x, p.z));
    const QColor colour = TypeColour(region->type);
    QColor fill = colour;
    fill.setAlpha(130);
    // A dark halo keeps the highlight visible on top of neighbours of the same colour.
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(shape);
    painter.setPen(QPen(colour.lighter(130), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPolygon(shape);
    const double radius = HandleRadius();
    for (int i = 0; i < shape.size(); ++i) {
        const bool chosen = m_selectedVertices.contains(i);
        painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        painter.setBrush(chosen ? QColor(0xff, 0x8c, 0x00) : QColor(Qt::white));
        const double r = chosen ? radius + 1.5 : radius;
        painter.drawEllipse(shape[i], r, r);
    }
    const QRectF box = shape.boundingRect();
    painter.setPen(QColor(0x10, 0x10, 0x10));
    // The name stands above the outline in a box at least 200 pixels wide, or a small region would
    // cut it short.
    painter.drawText(
        QRectF(box.left(), box.top() - 20, std::max(box.width(), 200.0), 18),
        Qt::AlignLeft | Qt::AlignBottom,
        QString::fromUtf16(static_cast<const char16_t*>(region->name), region->name.GetLength()));
}

void RegionMapView::PaintDrawing(QPainter& painter) const {
    if (!m_drawing) return;
    const QColor colour(0xe0, 0x60, 0x00);
    QPolygonF path;
    for (const Vector3& p : m_drawn)
        path << ToWidget(QPointF(p.x, p.z));
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(path);
    // leaveEvent puts m_cursor at (-1, -1), outside the rectangle, which switches the preview line
    // off.
    if (!path.isEmpty() && rect().contains(m_cursor.toPoint())) {
        bool onVertex = false;
        float y = 0;
        // Goes through the same Snapped as PlacePoint, so the line ends exactly where a click
        // would put the point.
        const QPointF next = ToWidget(Snapped(m_cursor, &onVertex, &y));
        painter.setPen(QPen(colour, 1, Qt::DashLine));
        painter.drawLine(path.last(), next);
        // The closing edge is previewed once there are two points; with one it would run over the
        // line just drawn.
        if (path.size() >= 2) painter.drawLine(next, path.first());
    }
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(colour);
    for (const QPointF& p : path)
        painter.drawEllipse(p, 4, 4);
    const QString hint = QStringLiteral("绘制新区域：单击放置顶点，Backspace 删除上一个，"
                                        "Enter 或双击完成，Esc 取消（%1 个点）")
                             .arg(m_drawn.size());
    const QFontMetrics metrics(font());
    const QRectF box(8, height() - metrics.height() - 14, metrics.horizontalAdvance(hint) + 12,
                     metrics.height() + 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 244, 230, 235));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(QColor(0x60, 0x30, 0x00));
    painter.drawText(box, Qt::AlignCenter, hint);
}

void RegionMapView::PaintMarkers(QPainter& painter) const {
    if (m_markers.isEmpty()) return;
    const QColor colour(0xc0, 0x10, 0x60);
    QPolygonF path;
    for (const Marker& marker : m_markers)
        path << ToWidget(marker.position);
    // The dashed line joins the markers in the order they were set.
    painter.setPen(QPen(colour, 1.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(path);
    for (int i = 0; i < m_markers.size(); ++i) {
        const QPointF p = path[i];
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(colour);
        painter.drawEllipse(p, 6, 6);
        painter.setPen(QPen(colour, 2));
        painter.drawLine(p - QPointF(10, 0), p + QPointF(10, 0));
        painter.drawLine(p - QPointF(0, 10), p + QPointF(0, 10));
        painter.setPen(QColor(0x40, 0x00, 0x20));
        painter.drawText(p + QPointF(9, -7), m_markers[i].label);
    }
}

QRect RegionMapView::LegendRect() const {
    if (m_typeCounts.empty()) return QRect();
    const QFontMetrics metrics(font());
    int textWidth = 0;
    for (const auto& [type, count] : m_typeCounts)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(LegendText(type)));
    // 28 pixels before the text, for the colour box and its margins, and 4 after it, as
    // PaintLegend lays them out.
    const int w = textWidth + 32;
    // With a font height of 14, three types need 16 * 3 + 8 = 56 pixels.
    const int h = (metrics.height() + 2) * int(m_typeCounts.size()) + 8;
    // A legend that would hide most of a small map is left out; the list shows the types too.
    if (w > width() / 2 || h > height() / 2) return QRect();
    return QRect(width() - w - 8, 8, w, h);
}

QString RegionMapView::LegendText(int type) {
    return QStringLiteral("类型 %1").arg(type);
}

void RegionMapView::PaintLegend(QPainter& painter) const {
    const QRect box = LegendRect();
    if (box.isEmpty()) return;
    const QFontMetrics metrics(font());
    const int row = metrics.height() + 2;
    painter.setPen(QColor(0xc8, 0xc8, 0xc0));
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawRoundedRect(box, 4, 4);
    int y = box.top() + 4;
    for (const auto& [type, count] : m_typeCounts) {
        const QColor colour = TypeColour(type);
        QColor fill = colour;
        fill.setAlpha(90);
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(fill);
        painter.drawRect(QRectF(box.left() + 8, y + (row - 12) / 2.0, 14, 12));
        painter.setPen(QColor(0x30, 0x30, 0x30));
        painter.drawText(QRect(box.left() + 28, y, box.width() - 32, row), Qt::AlignVCenter,
                         LegendText(type));
        y += row;
    }
}

void RegionMapView::PaintMessage(QPainter& painter) const {
    if (m_message.isEmpty()) return;
    const QFontMetrics metrics(font());
    // Stands above the hint while drawing. With a font height of 14 in a map 400 high, the hint
    // box starts at 372 and the message ends at 366.
    const double bottom = m_drawing ? height() - metrics.height() - 20 : height() - 8;
    const QRectF box(8, bottom - metrics.height() - 6, metrics.horizontalAdvance(m_message) + 12,
                     metrics.height() + 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x30, 0x30, 0x30, 220));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, m_message);
}

void RegionMapView::ShowMessage(const QString& text) {
    m_message = text;
    // Starting a running timer restarts it, so a new message gets its full time and is not cleared
    // by the one before.
    m_messageTimer.start(kMessageMs);
    update();
}

// Editing.

int RegionMapView::VertexAt(const QPointF& widgetPoint) const {
    const Region* region = RegionAt(m_selected);
    if (!region) return -1;
    // Handles can be grabbed up to 3 pixels beyond their drawn edge, which helps when HandleRadius
    // has made them small.
    const double reach = HandleRadius() + 3;
    int best = -1;
    double bestDistance = reach;
    for (uint32_t i = 0; i < region->points.size(); ++i) {
        const Vector3& p = region->points[i];
        const double d = Distance(ToWidget(QPointF(p.x, p.z)), widgetPoint);
        // With equal distances the later vertex wins, which among vertices on one spot is the one
        // painted on top.
        if (d <= bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

// Edge i runs from point i to the next one and the last edge closes to point 0. The result is the
// nearest edge within reach, with the place along it from 0 to 1 in *t; *t is not touched when
// there is none.
int RegionMapView::EdgeAt(const QPointF& widgetPoint, double* t) const {
    const Region* region = RegionAt(m_selected);
    if (!region || region->points.size() < 2) return -1;
    int best = -1;
    double bestDistance = kEdgePixels;
    const uint32_t n = region->points.size();
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3& a = region->points[i];
        const Vector3& b = region->points[(i + 1) % n];
        const QPointF pa = ToWidget(QPointF(a.x, a.z)), pb = ToWidget(QPointF(b.x, b.z));
        const QPointF ab = pb - pa;
        const double length2 = QPointF::dotProduct(ab, ab);
        // Two equal points in a row make an edge without length, and the projection below would
        // divide by zero.
        if (length2 <= 0) continue;
        // Projects the cursor onto the edge and keeps it between the ends. For an edge from (0, 0)
        // to (100, 0) and the cursor at (30, 4) it is 3000 / 10000 = 0.3, at a distance of 4
        // pixels.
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

bool RegionMapView::NearSelectedOutline(const QPointF& widgetPoint) const {
    double t = 0;
    return VertexAt(widgetPoint) >= 0 || EdgeAt(widgetPoint, &t) >= 0;
}

bool RegionMapView::SnapTarget(const QPointF& widgetPoint, Vector3* target) const {
    if (!m_vertexSnap) return false;
    const QPointF world = ToWorld(widgetPoint);
    // The reach in map units, for a quick test on the cached bounds. The exact distances are
    // measured in pixels, so snapping feels the same at any zoom.
    const double reach = kSnapPixels / m_scale;
    const Extent near{world.x() - reach, world.y() - reach, world.x() + reach, world.y() + reach};
    bool found = false;
    double bestDistance = kSnapPixels;
    for (int i = 0; i < OutlineCount(); ++i) {
        // A drawing snaps to every region; a moved vertex to the other regions only.
        if ((i == m_selected && !m_drawing) || !m_bounds[size_t(i)].Overlaps(near)) continue;
        for (const Vector3& p : RegionAt(i)->points) {
            const double d = Distance(ToWidget(QPointF(p.x, p.z)), widgetPoint);
            // The best distance starts at the snap limit, so a vertex further away is never taken
            // and *target is written only on a hit.
            if (d <= bestDistance) {
                bestDistance = d;
                *target = p;
                found = true;
            }
        }
    }
    return found;
}

QPointF RegionMapView::Snapped(const QPointF& widgetPoint, bool* onVertex, float* y) const {
    Vector3 target;
    *onVertex = SnapTarget(widgetPoint, &target);
    // A nearby vertex goes before the grid, and its height comes along. The returned point carries
    // the map's z as its y.
    if (*onVertex) {
        *y = target.y;
        return QPointF(target.x, target.z);
    }
    QPointF world = ToWorld(widgetPoint);
    // With a step of 5, 12.4 becomes round(2.48) * 5 = 10. The division relies on SetGridStep
    // refusing a step of zero.
    if (m_gridSnap)
        world = QPointF(std::round(world.x() / m_gridStep) * m_gridStep,
                        std::round(world.y() / m_gridStep) * m_gridStep);
    *y = InterpolatedY(world);
    return world;
}

float RegionMapView::InterpolatedY(const QPointF& world) const {
    // The new point's neighbours on the outline being drawn are the last point and the first:
    // its y lies between theirs as its distance does.
    if (m_drawn.empty()) {
        // The first point takes the height of the nearest vertex in view.
        const Extent view = VisibleWorld(rect());
        float best = 0;
        // A negative distance means nothing found yet. If no region is in view, the height stays
        // 0.
        double bestDistance = -1;
        for (int i = 0; i < OutlineCount(); ++i) {
            if (!m_bounds[size_t(i)].Overlaps(view)) continue;
            for (const Vector3& p : RegionAt(i)->points) {
                const double d = std::hypot(p.x - world.x(), p.z - world.y());
                if (bestDistance < 0 || d < bestDistance) {
                    bestDistance = d;
                    best = p.y;
                }
            }
        }
        return best;
    }
    const Vector3& last = m_drawn.back();
    const Vector3& first = m_drawn.front();
    const double toLast = std::hypot(last.x - world.x(), last.z - world.y());
    const double toFirst = std::hypot(first.x - world.x(), first.z - world.y());
    // Both distances are zero when the point falls on the first and the last point at once; the
    // division below would then be 0 / 0.
    if (toLast + toFirst <= 0) return last.y;
    // With heights 10 at the last point and 20 at the first, 30 and 10 units away, the result is
    // 10 + 10 * 30 / 40 = 17.5. If just one point is drawn, both ends are the same and its height
    // is taken over.
    return float(last.y + (first.y - last.y) * toLast / (toLast + toFirst));
}

void RegionMapView::BeginPointsDrag(const QPointF& widgetPoint) {
    // Needs a selected region; the press sets a moving intent only when there is one. m_dragStart
    // keeps the points as they were and m_dragPoints is the copy shown and later applied.
    const Region* region = RegionAt(m_selected);
    m_dragStart.assign(region->points.begin(), region->points.end());
    m_dragPoints = m_dragStart;
    // mousePressEvent leaves this at -1 unless a handle was pressed, so here the whole region is
    // being moved.
    if (m_grabbed < 0) {
        // A moved region snaps by its vertex nearest the press.
        double bestDistance = -1;
        for (size_t i = 0; i < m_dragStart.size(); ++i) {
            const double d =
                Distance(ToWidget(QPointF(m_dragStart[i].x, m_dragStart[i].z)), widgetPoint);
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                m_grabbed = int(i);
            }
        }
    }
}

void RegionMapView::DragPoints(const QPointF& widgetPoint) {
    if (m_grabbed < 0 || size_t(m_grabbed) >= m_dragStart.size()) return;
    // Each move is worked out from the points at the start and not from the last move, so rounding
    // does not add up and a snapped vertex can come off again.
    const Vector3& start = m_dragStart[size_t(m_grabbed)];
    const QPointF moved = (widgetPoint - m_pressPos);
    bool onVertex = false;
    float y = start.y;
    // What snaps is the place the grabbed vertex would go to, not the cursor, so pressing a handle
    // off its centre does not make it jump.
    const QPointF to = Snapped(ToWidget(QPointF(start.x, start.z)) + moved, &onVertex, &y);
    // One shift for all moved points: the grabbed vertex lands on the snap target and the others
    // keep their places relative to it. If it goes from 12.4 to 10, a point at 20 goes to 17.6.
    const float dx = float(to.x() - start.x), dz = float(to.y() - start.z);
    m_dragPoints = m_dragStart;
    auto move = [&](size_t i) {
        m_dragPoints[i].x = m_dragStart[i].x + dx;
        m_dragPoints[i].z = m_dragStart[i].z + dz;
    };
    if (m_gesture == Gesture::MoveRegion) {
        for (size_t i = 0; i < m_dragPoints.size(); ++i)
            move(i);
    } else {
        for (int v : m_selectedVertices)
            move(size_t(v));
        // A single vertex put onto another region's vertex takes its place fully.
        if (onVertex && m_selectedVertices.size() == 1) m_dragPoints[size_t(m_grabbed)].y = y;
    }
    m_snapShown = onVertex;
    if (onVertex) m_snapPoint = {float(to.x()), y, float(to.y())};
    update();
}

void RegionMapView::FinishPointsDrag() {
    // Read before the gesture is cleared, to choose the step's name. The gesture ends before the
    // edit is made, whose change signal comes back to OnRecordsChanged.
    const bool region = m_gesture == Gesture::MoveRegion;
    m_gesture = Gesture::None;
    m_snapShown = false;
    bool same = m_dragPoints.size() == m_dragStart.size();
    // A drag brought back to where it began makes no edit.
    for (size_t i = 0; same && i < m_dragPoints.size(); ++i)
        same = std::memcmp(&m_dragPoints[i], &m_dragStart[i], sizeof(Vector3)) == 0;
    // After a refusal the old outline shows again, since SelectedPoints reads the document once
    // the gesture is over.
    if (!same &&
        !m_edit->SetRegionPoints(m_selected, m_dragPoints,
                                 region ? QStringLiteral("移动区域") : QStringLiteral("移动顶点")))
        ShowMessage(m_edit->LastRefusal());
    update();
}

void RegionMapView::SelectInBand(const QRectF& band, bool add) {
    const Region* region = RegionAt(m_selected);
    if (!region) return;
    // Points already chosen may be added twice here; SetSelectedVertices drops the duplicates and
    // sorts the rest.
    QVector<int> chosen = add ? m_selectedVertices : QVector<int>();
    for (uint32_t i = 0; i < region->points.size(); ++i) {
        const Vector3& p = region->points[i];
        if (band.contains(ToWidget(QPointF(p.x, p.z)))) chosen << int(i);
    }
    SetSelectedVertices(chosen);
    // Sends the filtered member, not the raw list collected above.
    emit VerticesSelected(m_selectedVertices);
}

void RegionMapView::DeleteSelectedVertices() {
    const Region* region = RegionAt(m_selected);
    if (!region || m_selectedVertices.isEmpty()) {
        ShowMessage(QStringLiteral("先选中要删除的顶点"));
        return;
    }
    std::vector<Vector3> kept;
    for (uint32_t i = 0; i < region->points.size(); ++i)
        if (!m_selectedVertices.contains(int(i))) kept.push_back(region->points[i]);
    // The remaining points are sent as a whole new outline. A refusal leaves the vertices
    // selected.
    if (!m_edit->SetRegionPoints(m_selected, kept, QStringLiteral("删除顶点"))) {
        ShowMessage(m_edit->LastRefusal());
        return;
    }
    // The old indices now name other points or none, so the selection must not outlive the edit.
    m_selectedVertices.clear();
    emit VerticesSelected(m_selectedVertices);
}

void RegionMapView::InsertVertex(int edge, double t) {
    const Region* region = RegionAt(m_selected);
    std::vector<Vector3> points(region->points.begin(), region->points.end());
    const Vector3 a = points[size_t(edge)];
    const Vector3 b = points[(size_t(edge) + 1) % points.size()];
    // On the edge, its height between its ends' as its place along the edge.
    const float f = float(t);
    // At t = 0.25 between heights 10 and 20 the new vertex gets 12.5; x and z are placed in the
    // same way.
    const Vector3 inserted{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
    // On the closing edge this is the end of the list: with four points edge 3 inserts at 4, and
    // the outline's order stays right.
    points.insert(points.begin() + edge + 1, inserted);
    if (!m_edit->SetRegionPoints(m_selected, points, QStringLiteral("插入顶点"))) {
        ShowMessage(m_edit->LastRefusal());
        return;
    }
    // Comes after the edit, because SetSelectedVertices checks against the document's points and
    // would drop the last index before the vertex exists.
    SetSelectedVertices({edge + 1});
    emit VerticesSelected(m_selectedVertices);
}

void RegionMapView::StartDrawing() {
    if (!Document()) {
        ShowMessage(QStringLiteral("没有打开的文档"));
        return;
    }
    // Also drops a half-drawn outline when called again while drawing. The selected region stays,
    // and FinishDrawing takes its type.
    m_gesture = Gesture::None;
    m_drawing = true;
    m_drawn.clear();
    update();
}

void RegionMapView::PlacePoint(const QPointF& widgetPoint) {
    bool onVertex = false;
    float y = 0;
    const QPointF at = Snapped(widgetPoint, &onVertex, &y);
    m_drawn.push_back({float(at.x()), y, float(at.y())});
    update();
}

bool RegionMapView::FinishDrawing() {
    if (!m_drawing) return false;
    const Region* selected = RegionAt(m_selected);
    // The new region goes to the end of the list, so existing indices do not move. Its name counts
    // from one: with ten regions it ends in 11.
    const int index = OutlineCount();
    RegionSnapshot region;
    region.name = ToVWString(QStringLiteral("新区域%1").arg(index + 1));
    region.type = selected ? selected->type : 0;
    region.points = m_drawn;
    // A refusal keeps the drawing going with its points, so the user can add or remove some and
    // try again.
    if (!m_edit->InsertRegion(index, region)) {
        ShowMessage(m_edit->LastRefusal());
        return false;
    }
    m_drawing = false;
    m_drawn.clear();
    // Relies on RecordsChanged having rebuilt the bounds during the insertion; an index not below
    // OutlineCount would select nothing.
    SetSelectedRegion(index);
    emit RegionClicked(index);
    return true;
}

void RegionMapView::CancelDrawing() {
    m_drawing = false;
    m_drawn.clear();
    update();
}

void RegionMapView::SetGridStep(double step) {
    // Zero, negative, infinite and NaN steps are ignored and the old one stays, because Snapped
    // divides by it.
    if (step > 0 && std::isfinite(step)) m_gridStep = step;
}

void RegionMapView::SetGridSnap(bool on) {
    m_gridSnap = on;
    ShowMessage(on ? QStringLiteral("网格吸附：开（步长 %1）").arg(m_gridStep)
                   : QStringLiteral("网格吸附：关"));
}

void RegionMapView::SetVertexSnap(bool on) {
    m_vertexSnap = on;
    ShowMessage(on ? QStringLiteral("顶点吸附：开") : QStringLiteral("顶点吸附：关"));
}

// Events.

void RegionMapView::resizeEvent(QResizeEvent*) {
    if (m_fitPending) FitAll();
}

void RegionMapView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 for one usual wheel notch. Finer wheels send parts of it: 60 is half a step
    // and zooms by about 1.118, so two of them equal one notch.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) ZoomAbout(event->position(), std::pow(1.25, steps));
    event->accept();
}

void RegionMapView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    m_ignoreRelease = false;
    // The middle button pans at once, without the distance a left drag has to cover first.
    if (event->button() == Qt::MiddleButton) {
        m_gesture = Gesture::Pan;
        m_button = Qt::MiddleButton;
        m_pressPos = at;
        m_pressOffset = m_offset;
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_button = Qt::LeftButton;
    m_pressPos = at;
    m_pressOffset = m_offset;
    m_pressShift = event->modifiers() & Qt::ShiftModifier;
    // The press is undecided: on release it counts as a click, and after enough movement it turns
    // into m_intent, which the rest of this method chooses.
    m_gesture = Gesture::Press;
    m_intent = Gesture::Pan;
    // Noted now for the release, which uses it to tell a click on the outline from one that
    // selects another region.
    m_pressOnSelected = NearSelectedOutline(at);
    m_grabbed = -1;
    if (m_drawing) return; // a click places a point, a drag pans
    const int vertex = VertexAt(at);
    const Region* selected = RegionAt(m_selected);
    // Shift on a handle adds or removes the vertex. The gesture ends here, so moving on does not
    // drag it.
    if (vertex >= 0 && m_pressShift) {
        QVector<int> chosen = m_selectedVertices;
        if (chosen.contains(vertex))
            chosen.removeAll(vertex);
        else
            chosen << vertex;
        SetSelectedVertices(chosen);
        emit VerticesSelected(m_selectedVertices);
        m_gesture = Gesture::None;
        return;
    }
    if (vertex >= 0) {
        // A vertex already selected keeps its group together, so that dragging one of several
        // moves them all.
        if (!m_selectedVertices.contains(vertex)) {
            SetSelectedVertices({vertex});
            emit VerticesSelected(m_selectedVertices);
        }
        m_grabbed = vertex;
        m_intent = Gesture::MoveVertices;
    } else if (m_pressShift) {
        m_intent = Gesture::RubberBand;
    } else if (selected && selected->points.size() >= 3 &&
               OutlineContains(selected->points.data(), selected->points.size(), ToWorld(at))) {
        m_intent = Gesture::MoveRegion;
    }
}

void RegionMapView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    m_cursor = at;
    emit CursorMoved(ToWorld(at));
    // The button is no longer down although no release arrived here; without this the map would go
    // on dragging with no button held.
    if (m_gesture != Gesture::None && !(event->buttons() & m_button)) {
        m_gesture = Gesture::None; // its release went elsewhere
        m_ignoreRelease = false;
    }
    // The distance is the sum of both axes, so 2 across and 2 down already start a drag.
    if (m_gesture == Gesture::Press && (at - m_pressPos).manhattanLength() >= kDragThreshold) {
        m_gesture = m_intent;
        if (m_gesture == Gesture::Pan) setCursor(Qt::ClosedHandCursor);
        // Begins from the press position, so the pixels spent on reaching the threshold count as
        // movement too.
        if (m_gesture == Gesture::MoveVertices || m_gesture == Gesture::MoveRegion)
            BeginPointsDrag(m_pressPos);
    }
    switch (m_gesture) {
    case Gesture::Pan:
        m_fitPending = false;
        // Measured from the offset at the press, so the map point that was pressed stays under the
        // cursor.
        SetView(m_scale, m_pressOffset + (at - m_pressPos));
        break;
    case Gesture::MoveVertices:
    case Gesture::MoveRegion:
        DragPoints(at);
        break;
    case Gesture::RubberBand:
        // Normalised so that a band dragged up or to the left still has a positive size, which its
        // contains test expects.
        m_band = QRectF(m_pressPos, at).normalized();
        update();
        break;
    default:
        if (m_drawing) {
            Vector3 target;
            // Shows the ring on a vertex a click would snap to. If there is none, m_snapPoint has
            // no meaning and is not drawn.
            m_snapShown = SnapTarget(at, &target);
            m_snapPoint = target;
            update();
        }
    }
}

void RegionMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != m_button || m_gesture == Gesture::None) {
        m_ignoreRelease = false;
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The state is cleared before the work below, because selecting and editing send signals that
    // may call back into this view.
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::None;
    m_button = Qt::NoButton;
    setCursor(Qt::CrossCursor);
    if (m_ignoreRelease) { // the end of a double click, which did its part
        m_ignoreRelease = false;
        return;
    }
    switch (gesture) {
    case Gesture::Press: {
        if (m_drawing) {
            PlacePoint(event->position());
            break;
        }
        // A click on the selected region's edges or handles keeps it; elsewhere the smallest
        // region under the cursor is selected, and empty ground keeps the selection too.
        if (m_pressOnSelected) break;
        const int index = OutlineAt(event->position());
        if (index >= 0 && index != m_selected) {
            SetSelectedRegion(index);
            emit RegionClicked(index);
        } else if (index >= 0 && !m_selectedVertices.isEmpty()) {
            // A click inside the region already selected lets go of its vertices and keeps the
            // region.
            SetSelectedVertices({});
            emit VerticesSelected(m_selectedVertices);
        }
        break;
    }
    case Gesture::MoveVertices:
    case Gesture::MoveRegion:
        // Put back for FinishPointsDrag, which reads it to name the step and then clears it.
        m_gesture = gesture;
        FinishPointsDrag();
        break;
    case Gesture::RubberBand:
        // The band adds to the vertices already selected and never takes any away.
        SelectInBand(m_band, true);
        update();
        break;
    default:
        break;
    }
}

void RegionMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Qt sends another release after the double click; without this flag it would count as a click
    // and select or place something.
    m_ignoreRelease = true;
    m_gesture = Gesture::Press; // so that the release is recognised and ignored
    m_button = Qt::LeftButton;
    const QPointF at = event->position();
    if (m_drawing) {
        // The double click's first click placed its point where the system reports the
        // presses; where it reports only the double click, the point is placed here.
        if (m_drawn.empty() ||
            Distance(ToWidget(QPointF(m_drawn.back().x, m_drawn.back().z)), at) > 2)
            PlacePoint(at);
        FinishDrawing();
        return;
    }
    double t = 0;
    // A handle goes before its edges, as inserting there would put a second vertex almost on top
    // of the first.
    const int edge = VertexAt(at) >= 0 ? -1 : EdgeAt(at, &t);
    if (edge >= 0) {
        InsertVertex(edge, t);
        return;
    }
    if (NearSelectedOutline(at)) return; // on a handle: nothing to insert, nothing to fit
    // A double click away from the selected outline shows the whole map again, and later resizes
    // keep it fitted.
    m_fitPending = true;
    FitAll();
}

void RegionMapView::leaveEvent(QEvent*) {
    m_cursor = QPointF(-1, -1);
    if (m_snapShown) {
        m_snapShown = false;
        update();
    }
    emit CursorLeft();
}

void RegionMapView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The frame drawn in paintEvent depends on the focus.
    update();
}

void RegionMapView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

bool RegionMapView::HandlesKey(const QKeyEvent* event) const {
    // Qt marks keys of the number pad with this modifier; without removing it, the pad's Enter and
    // arrows would not count as plain keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return mods == Qt::NoModifier;
    case Qt::Key_Escape:
        // Escape is claimed only while there is something to cancel. Otherwise it passes on, so
        // that a surrounding dialog can still use it.
        return m_drawing || m_gesture != Gesture::None || !m_selectedVertices.isEmpty();
    case Qt::Key_N:
    case Qt::Key_V:
        return mods == Qt::NoModifier;
    case Qt::Key_G:
        return mods == Qt::NoModifier || mods == Qt::ControlModifier;
    default:
        return false;
    }
}

bool RegionMapView::event(QEvent* event) {
    // Keys the map acts on are its own while it has the focus, not shortcuts of the window
    // (Enter is not the dialog's Open, Delete not a list's).
    if (event->type() == QEvent::ShortcutOverride && HandlesKey(static_cast<QKeyEvent*>(event))) {
        // An accepted override makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent then handles.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void RegionMapView::keyPressEvent(QKeyEvent* event) {
    const QPointF centre(width() / 2.0, height() / 2.0);
    // These keys are not claimed in HandlesKey, so a window shortcut on the same key comes first.
    if (!HandlesKey(event)) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ZoomAbout(centre, 1.25);
            return;
        case Qt::Key_Minus:
            ZoomAbout(centre, 1 / 1.25);
            return;
        case Qt::Key_Home:
            m_fitPending = true;
            FitAll();
            return;
        default:
            QWidget::keyPressEvent(event);
            return;
        }
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_drawing)
            FinishDrawing();
        else
            StartDrawing();
        break;
    case Qt::Key_N:
        StartDrawing();
        break;
    case Qt::Key_Escape:
        // One press undoes one thing: a running point drag first, then the drawing, and last the
        // vertex selection.
        if (m_gesture == Gesture::MoveVertices || m_gesture == Gesture::MoveRegion) {
            m_gesture = Gesture::None; // the drag is dropped, the document never changed
            m_snapShown = false;
            update();
        } else if (m_drawing) {
            CancelDrawing();
        } else {
            SetSelectedVertices({});
            emit VerticesSelected(m_selectedVertices);
        }
        break;
    case Qt::Key_Backspace:
        // While drawing, Backspace takes back the last placed point; with none left the drawing
        // stays open.
        if (m_drawing) {
            if (!m_drawn.empty()) m_drawn.pop_back();
            update();
            break;
        }
        DeleteSelectedVertices();
        break;
    case Qt::Key_Delete:
        DeleteSelectedVertices();
        break;
    case Qt::Key_G:
        if (event->modifiers() & Qt::ControlModifier) {
            bool ok = false;
            // The dialog's lower limit of 0.001 keeps the step above zero.
            const double step = QInputDialog::getDouble(
                this, QStringLiteral("网格步长"), QStringLiteral("吸附网格的步长（地图单位）："),
                m_gridStep, 0.001, 1e7, 3, &ok);
            if (ok) {
                // The step is set first, because the message SetGridSnap shows contains it.
                SetGridStep(step);
                SetGridSnap(true);
            }
        } else {
            SetGridSnap(!m_gridSnap);
        }
        break;
    case Qt::Key_V:
        SetVertexSnap(!m_vertexSnap);
        break;
    case Qt::Key_Left:
        // The left arrow moves the picture right to show what lies on the left. Whole pixels let
        // UpdateLayer scroll the layer: a width of 900 gives 112.5, rounded to 113.
        Pan(QPointF(std::round(width() / 8.0), 0));
        break;
    case Qt::Key_Right:
        Pan(QPointF(-std::round(width() / 8.0), 0));
        break;
    case Qt::Key_Up:
        Pan(QPointF(0, std::round(height() / 8.0)));
        break;
    case Qt::Key_Down:
        Pan(QPointF(0, -std::round(height() / 8.0)));
        break;
    default:
        break;
    }
}
