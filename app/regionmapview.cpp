/*
 * Draws the region map and hands mouse and key input to a set of tools. The tools share one
 * MapToolContext, built over this widget's scene and view, whose signals come back here as
 * selection changes, messages and repaints. A press is offered to the tools in order, and the one
 * that takes it stays in m_pressTool until the release or a cancel. DocumentEdit's signals bring
 * the scene up to date and invalidate the cached pictures and marks that depend on the change.
 * Painting puts the live selection and the tools over a cached layer of the rest.
 */
#include "regionmapview.h"

#include "dialogcommands.h"
#include "transformdialog.h"

#include "map/mapheights.h"
#include "map/mappalette.h"
#include "map/sharedborders.h"

#include "region/regionindex.h"

#include <QContextMenuEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMessageMs = 4000;
// Read by the constructor and written by SetSharedBorders; with another spelling, a saved choice
// would no longer be found and the setting would start as on.
const char kSharedBordersKey[] = "Map/SharedBorders";
// Above this many regions selected with the selected one, they are drawn from one image.
constexpr int kOutlinedSelection = 200;

// A selected outline: a dark halo keeps it visible on top of neighbours of the same colour,
// then the region's colour, lighter, over a stronger fill.
void PaintHighlight(QPainter& painter, const QPolygonF& shape, const QColor& colour,
                    const MapPalette& palette) {
    // The halo's pen is 5 wide and the coloured line over it 2.5, so 1.25 pixels of halo stay
    // visible on either side of the line.
    painter.setPen(QPen(palette.selectionHalo, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(shape);
    painter.setPen(QPen(colour.lighter(130), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(MapPalette::Fill(colour, palette.selectionFillAlpha));
    painter.drawPolygon(shape);
}

} // namespace

// The order of m_tools matters. MouseTools looks for a modal tool among the first MODAL_TOOLS
// entries; the rest get a press in the order given here, so the transform tool can take it before
// the vertex tool, and that one before the select tool. Keys go through the whole array in the
// same order.
RegionMapView::RegionMapView(QWidget* parent)
    : QWidget(parent), m_context(m_scene, m_view), m_transformTool(m_context),
      m_vertexTool(m_context), m_selectTool(m_context), m_drawTool(m_context),
      m_measureTool(m_context),
      m_referenceTool(m_context,
                      [this](const QPointF& topLeft, const QPointF& bottomRight) {
                          MoveReference(topLeft, bottomRight);
                      }),
      m_tools{&m_drawTool,      &m_measureTool, &m_referenceTool,
              &m_transformTool, &m_vertexTool,  &m_selectTool} {
    setObjectName(QStringLiteral("regionMap"));
    // Without tracking, Qt sends move events only while a button is down, and neither the tools'
    // Hover nor CursorMoved would follow a free cursor.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(80, 60);
    setCursor(Qt::CrossCursor);
    // Qt then doesn't clear the background before a paint, so pixels that paintEvent leaves
    // uncovered would keep old content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(
        QStringLiteral("滚轮缩放，拖动未选中的区域平移，单击选中区域\n"
                       "拖动顶点或区域移动它们，Shift 单击选择多个顶点\n"
                       "双击边插入顶点，Delete 删除选中的顶点\n"
                       "Enter 绘制新区域；G 网格吸附，Ctrl+G 网格步长，V 顶点吸附\n"
                       "Ctrl 或 Shift 单击加选区域，Ctrl+A 全选，M 测量距离\n"
                       "空白处拖动框选区域（Shift 加选，Ctrl 反选）\n"
                       "拖动选框的角点缩放、圆点旋转（Shift 等比、每次 15°），拖动中心点放置中心\n"
                       "T 拓扑编辑（共享的顶点一起移动，方形手柄）\n"
                       "方向键移动选中的区域或顶点（Shift 十格），Ctrl+方向键平移，Home 显示全图，"
                       "F 显示选中的区域"));
    SyncSize();
    // The last session's choice, set before the messages are connected: it is no news.
    m_context.SetSharedBorders(QSettings().value(kSharedBordersKey, true).toBool());
    m_messageTimer.setSingleShot(true);
    connect(&m_messageTimer, &QTimer::timeout, this, [this] {
        m_message.clear();
        update();
    });
    connect(&m_context, &MapToolContext::SelectionMoved, this, &RegionMapView::OnSelectionMoved);
    connect(&m_context, &MapToolContext::RegionClicked, this, &RegionMapView::RegionClicked);
    connect(&m_context, &MapToolContext::RegionsChosen, this, &RegionMapView::RegionsChosen);
    connect(&m_context, &MapToolContext::VerticesSelected, this, &RegionMapView::VerticesSelected);
    connect(&m_context, &MapToolContext::MessageShown, this, &RegionMapView::ShowMessage);
    connect(&m_context, &MapToolContext::RepaintWanted, this, [this] { update(); });
    connect(&m_context, &MapToolContext::CursorWanted, this,
            [this](Qt::CursorShape shape) { setCursor(shape); });
}

// The view doesn't own `edit`. The former one is disconnected first, so its later signals can't
// change a map that shows another document; null leaves the map without a document.
void RegionMapView::SetEdit(DocumentEdit* edit) {
    if (m_edit) disconnect(m_edit, nullptr, this, nullptr);
    m_edit = edit;
    m_context.SetEdit(edit);
    if (m_edit) {
        connect(m_edit, &DocumentEdit::DocumentReplaced, this, &RegionMapView::OnDocumentReplaced);
        connect(m_edit, &DocumentEdit::RecordsChanged, this, &RegionMapView::OnRecordsChanged);
        connect(m_edit, &QObject::destroyed, this, [this] {
            // By the time destroyed is emitted only the QObject part is left. Both pointers are
            // cleared first, so that OnDocumentReplaced gives the scene a null document instead of
            // asking the dying object for one.
            m_edit = nullptr;
            m_context.SetEdit(nullptr);
            OnDocumentReplaced();
        });
    }
    OnDocumentReplaced();
}

// Ends the press and the modal tools and clears the selection before the scene takes the new
// document, because their indices and points refer to the old one. The size is synced before
// FitAll, which fits the map to it.
void RegionMapView::OnDocumentReplaced() {
    CancelPress();
    m_drawTool.Stop();
    m_measureTool.Stop();
    m_referenceTool.Stop();
    m_context.SetSelectedRegion(-1);
    m_scene.SetDocument(m_edit ? m_edit->Document() : nullptr);
    SyncSize();
    m_context.FitAll();
    m_layer.Invalidate();
    m_sharedKnown = false;
    m_selectionImage.Invalidate();
}

void RegionMapView::OnRecordsChanged(RecordKind kind, int first, int last, bool structural) {
    // Outlines, selection and shared marks come from regions, so a change to another kind of
    // record only needs the layer drawn again.
    if (kind != RecordKind::Region) {
        m_layer.Invalidate();
        update();
        return;
    }
    m_sharedKnown = false; // a neighbour's vertices may have come or gone
    m_selectionImage.Invalidate();
    // A drag of the points of a region the document changed under it ends, unapplied.
    const int selected = m_context.SelectedRegion();
    if (structural) {
        const int count = int(m_scene.Document()->allRegions.size());
        // The document already has its new number of regions while the scene still has the old
        // one, so the difference is the shift: 12 regions against 10 outlines give +2, a removal a
        // negative number. This has to run before Resize or Rebuild makes the two equal.
        m_context.FollowRegionsMoved(first, count - OutlineCount());
        if (m_pressTool) m_pressTool->DropPoints();
        // Records added at the end (a paste) or taken from it (its undo) leave every other
        // region where it is: only their part of the layer is drawn again.
        if (first == std::min(count, OutlineCount())) {
            // Bounds of removed regions are read before Resize drops them, those of added ones
            // after it has made them. Going from 10 regions to 12, the first loop does nothing and
            // the second covers 10 and 11; going back, the first covers 10 and 11 and the second
            // does nothing.
            for (int i = count; i < OutlineCount(); ++i)
                m_layer.Invalidate(m_scene.Bounds(i));
            m_scene.Resize();
            for (int i = first; i < count; ++i)
                m_layer.Invalidate(m_scene.Bounds(i));
        } else {
            // A change further up shifts the positions of the regions after it, so outlines kept
            // by position no longer match and are all made anew.
            m_scene.Rebuild();
            m_layer.Invalidate();
        }
        update();
        return;
    }
    // An unselected region has its bounds invalidated on both sides of UpdateRegion: the old ones
    // clear the place it left, the new ones draw the place it went to. The selected region is
    // painted over the layer on each repaint and needs neither. The second bound on `i` keeps
    // `last` within the outlines in hand.
    for (int i = first; i <= last && i < OutlineCount(); ++i) {
        if (i == selected) {
            if (m_pressTool) m_pressTool->DropPoints();
            m_context.SetSelectedVertices(m_context.SelectedVertices()); // drops removed ones
        } else {
            // So does one whose vertices follow the drag: it holds them as they were.
            const SharedMove* shared = m_context.SharedPreview();
            if (m_pressTool && shared && shared->Carries(i)) m_pressTool->DropPoints();
            m_layer.Invalidate(m_scene.Bounds(i));
        }
        m_scene.UpdateRegion(i);
        m_layer.RelabelRegion(i);
        if (i != selected) m_layer.Invalidate(m_scene.Bounds(i));
    }
    update();
}

// Either position may be -1 for none, and the range tests also skip one past the outlines in hand.
// The shared marks belong to the current region's vertices, so they are forgotten with it.
void RegionMapView::OnSelectionMoved(int before, int after) {
    m_sharedKnown = false;
    // The old selection joins the layer, the new one leaves it to be drawn on top.
    if (before >= 0 && before < OutlineCount()) m_layer.Invalidate(m_scene.Bounds(before));
    if (after >= 0 && after < OutlineCount()) m_layer.Invalidate(m_scene.Bounds(after));
    update();
}

// A position out of range counts as none. The early return needs the region to be the only one
// selected: asking for the current region of a group still goes on to the context. Points held by
// a running drag belong to the old selection and are dropped before it changes.
void RegionMapView::SetSelectedRegion(int index) {
    if (index < 0 || index >= OutlineCount()) index = -1;
    if (index == m_context.SelectedRegion() && SelectedRegions().size() <= 1) return;
    if (m_pressTool) m_pressTool->DropPoints();
    m_context.SetSelectedRegion(index);
}

void RegionMapView::SetSelectedRegions(const QVector<int>& indices, int current) {
    // The lists compared are the context's own, before and after the call, rather than the
    // argument, so a call that leaves the selection as it was doesn't disturb a running drag. They
    // are copies, which the call can't alter.
    const QVector<int> before = m_context.SelectedRegions();
    const int beforeCurrent = m_context.SelectedRegion();
    m_context.SetSelectedRegions(indices, current);
    const QVector<int> after = m_context.SelectedRegions();
    const bool same = std::equal(before.begin(), before.end(), after.begin(), after.end());
    if ((!same || beforeCurrent != SelectedRegion()) && m_pressTool) m_pressTool->DropPoints();
}

void RegionMapView::SetSelectedVertices(const QVector<int>& points) {
    m_context.SetSelectedVertices(points);
}

void RegionMapView::SetDisplay(const MapDisplay& display) {
    // An unchanged display emits no signal, so a control that both sets the display and listens to
    // DisplayChanged doesn't go round in a loop.
    if (display == Display()) return;
    m_scene.SetDisplay(display);
    m_layer.Invalidate();
    update();
    emit DisplayChanged(display);
}

bool RegionMapView::SetReference(const std::optional<MapReferencePlacement>& placement) {
    m_referenceTool.Stop(); // its box was the picture before
    MapReference& reference = m_scene.Reference();
    // Clearing counts as success, through the comma operator. After a failed read the map is still
    // redrawn, and the reason goes out with ReferenceProblem.
    const bool read = placement ? reference.Set(*placement) : (reference.Clear(), true);
    m_layer.Invalidate();
    update();
    if (!read) emit ReferenceProblem(reference.Problem());
    return read;
}

// Answers for the current region only, even when several are selected, and gives nullopt outside
// it or where MapHeights finds no height. The point's y holds the map's z; the height is the third
// coordinate.
std::optional<double> RegionMapView::HeightAt(const QPointF& world) const {
    const Region* region = m_context.Selected();
    double y = 0;
    if (!region || !RegionContainsPoint(*region, float(world.x()), float(world.y())) ||
        !MapHeights::HeightAt(*region, world.x(), world.y(), &y))
        return std::nullopt;
    return y;
}

void RegionMapView::SetMarkers(const QVector<Marker>& markers) {
    m_scene.SetMarkers(markers);
    update();
}

void RegionMapView::FitAll() {
    SyncSize();
    m_context.FitAll();
}

bool RegionMapView::ZoomToSelection() {
    // Without a current region, or with bounds that come out empty, the view stays as it is and
    // the caller gets false.
    if (!m_context.Selected()) return false;
    MapExtent bounds;
    for (int index : m_context.SelectedRegions())
        bounds.Add(m_scene.Bounds(index));
    if (bounds.Empty()) return false;
    SyncSize();
    m_view.Fit(bounds);
    // Otherwise the next resizeEvent would find the view still following the fit and replace this
    // zoom with the whole map.
    m_view.SetFollowsFit(false);
    update();
    return true;
}

bool RegionMapView::CentreOn(RecordKind kind, int index) {
    // The view works with the widget's size, and a call may come before the first resize or paint
    // event has passed it on.
    SyncSize();
    if (!m_view.CentreOn(m_scene.RecordBounds(kind, index))) return false;
    update();
    return true;
}

bool RegionMapView::RevealRecord(RecordKind kind, int index) {
    SyncSize();
    if (!m_view.Reveal(m_scene.RecordBounds(kind, index), MIN_REVEAL_PIXELS)) return false;
    update();
    return true;
}

// The marks depend on this switch, so they are worked out again at the next paint. The choice is
// stored at once, ready for the next session's constructor.
void RegionMapView::SetSharedBorders(bool on) {
    m_sharedKnown = false;
    m_context.SetSharedBorders(on);
    QSettings().setValue(kSharedBordersKey, on);
}

// Works out the marks on first use and keeps them until a region changes, the selection moves or
// the switch is set. An empty result is kept as well, so with sharing off or no region selected
// the search isn't repeated. paintEvent calls this first because PaintSelection relies on the
// finished marks.
const std::vector<bool>& RegionMapView::SharedMarks() {
    if (!m_sharedKnown) {
        m_sharedMarks.clear();
        if (SharedBorders() && m_context.Selected())
            m_sharedMarks = SharedBorders::SharedPoints(m_scene, m_context.SelectedRegion());
        m_sharedKnown = true;
    }
    return m_sharedMarks;
}

void RegionMapView::SetView(double scale, const QPointF& offset) {
    m_view.Set(scale, offset);
    update();
}

int RegionMapView::OutlineAt(const QPointF& widgetPoint) {
    const QPointF world = ToWorld(widgetPoint);
    return m_scene.RegionContaining(world.x(), world.y());
}

QColor RegionMapView::TypeColour(int type) {
    return MapPalette::Standard().TypeColour(type);
}

// Each way into a modal tool stops the other two first, as SetMeasuring and SetAdjustingReference
// do, since MouseTools would give the mouse to the first modal one it finds and leave the other
// without it.
void RegionMapView::StartDrawing() {
    CancelPress();
    m_measureTool.Stop();
    m_referenceTool.Stop();
    m_drawTool.Start();
}

void RegionMapView::SetMeasuring(bool on) {
    if (on == Measuring()) return;
    CancelPress();
    if (!on) {
        m_measureTool.Stop();
        return;
    }
    m_drawTool.Stop();
    m_referenceTool.Stop();
    m_measureTool.Start();
}

bool RegionMapView::TransformSelection(const QTransform& transform, const QString& text) {
    if (m_context.SelectedRegions().isEmpty()) {
        ShowMessage(QStringLiteral("先选中要变换的区域或顶点"));
        return false;
    }
    // A drag still running is given up first, so its preview and this transform don't act on the
    // same points at once.
    CancelPress();
    return m_context.TransformSelection(transform, text);
}

// A mirror is a scale of -1 on one axis about the pivot: with the pivot at x 10, a left-right flip
// takes a vertex from x 13 to x 7 and leaves its z alone.
bool RegionMapView::FlipSelection(Qt::Orientation across) {
    const bool x = across == Qt::Horizontal;
    return TransformSelection(TransformTool::About(Pivot(), x ? -1 : 1, x ? 1 : -1, 0),
                              x ? QStringLiteral("左右翻转") : QStringLiteral("上下翻转"));
}

bool RegionMapView::TransformNumerically() {
    // Tested before the dialog opens, so that no one fills in values with nothing to apply them
    // to. TransformSelection tests again, since the dialog runs its own event loop in between.
    if (m_context.SelectedRegions().isEmpty()) {
        ShowMessage(QStringLiteral("先选中要变换的区域或顶点"));
        return false;
    }
    TransformDialog dialog(Pivot(), this);
    if (dialog.exec() != QDialog::Accepted) return false;
    return TransformSelection(dialog.Transform(), QStringLiteral("变换"));
}

// Returns whether the state asked for now holds, so switching off, or asking for the state already
// there, gives true.
bool RegionMapView::SetAdjustingReference(bool on) {
    if (on == AdjustingReference()) return true;
    CancelPress();
    if (!on) {
        m_referenceTool.Stop();
        return true;
    }
    // Refused before the other tools are stopped, so a map without a shown picture keeps its
    // drawing or measuring.
    if (!Reference().Shown()) return false;
    m_drawTool.Stop();
    m_measureTool.Stop();
    return m_referenceTool.Start();
}

// The reference tool calls this through the function given to it in the constructor. A move the
// reference turns down causes neither a redraw nor a signal.
void RegionMapView::MoveReference(const QPointF& topLeft, const QPointF& bottomRight) {
    if (!m_scene.Reference().Move(topLeft, bottomRight)) return;
    m_layer.Invalidate();
    update();
    emit ReferenceMoved(m_scene.Reference().Placement());
}

// A modal tool gets the mouse alone; without one, the tools after the modal ones share it in
// order. The span points into m_tools and copies nothing, so it is valid as long as the view.
std::span<MapTool* const> RegionMapView::MouseTools() const {
    const std::span<MapTool* const> tools(m_tools);
    for (size_t i = 0; i < MODAL_TOOLS; ++i)
        if (tools[i]->Modal()) return tools.subspan(i, 1);
    return tools.subspan(MODAL_TOOLS);
}

void RegionMapView::CancelPress() {
    // The tool hears Cancel before the pointer is cleared. With no press running this does
    // nothing, so callers needn't check first.
    if (m_pressTool) m_pressTool->Cancel();
    m_pressTool = nullptr;
    m_middlePan = false;
}

// Painting.

void RegionMapView::paintEvent(QPaintEvent*) {
    // What is painted later covers what came earlier: the cached layer lies at the bottom, then
    // followers, selection, markers and tools, with the legend, the texts and the frame on top.
    // The size is synced first because the layer and the shapes are placed through m_view.
    SyncSize();
    const QRect legend = LegendRect();
    const QImage& layer = m_layer.Update(m_view, m_scene, m_context.SelectedRegion(), font(),
                                         devicePixelRatioF(), legend);
    QPainter painter(this);
    painter.drawImage(0, 0, layer);
    if (Display().grid) MapLayer::PaintGridLabels(painter, m_view, font());
    painter.setRenderHint(QPainter::Antialiasing);
    SharedMarks(); // known before the const painting reads them
    PaintFollowers(painter);
    PaintSelection(painter);
    PaintMarkers(painter);
    for (const MapTool* tool : m_tools) {
        // The transform box is the selection's, not the drawing's.
        if (tool == &m_transformTool && (Drawing() || Measuring())) continue;
        tool->Paint(painter, font());
    }
    const MapPalette& palette = MapPalette::Standard();
    if (const std::optional<Vector3>& snap = m_context.SnapMark()) {
        painter.setPen(QPen(palette.snap, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ToWidget(QPointF(snap->x, snap->z)), 7, 7);
    }
    PaintLegend(painter, legend);
    PaintHint(painter);
    PaintMessage(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    if (hasFocus()) {
        // The map takes Enter, Delete and the arrows while it has the focus: it says so.
        painter.setPen(QPen(this->palette().color(QPalette::Highlight), 2));
        // The 2 pixel pen is centred on a rectangle set in by 1, so it fills just the outer two
        // pixels: in a width of 100, the lines at 1 and 99 cover 0 to 2 and 98 to 100.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    } else {
        painter.setPen(this->palette().color(QPalette::Mid));
        // An integer rectangle drawn with a thin pen reaches one pixel further right and down than
        // its size, hence the -1.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// The preview is applied in map coordinates, x and z, before the step to pixels, so a drag shows
// while the document stays as it was. The result has one point per input point in the same order,
// which lets PaintSelection look up marks and chosen vertices by position.
QPolygonF RegionMapView::WidgetShape(std::span<const Vector3> points) const {
    const QTransform transform = m_context.PreviewTransform().value_or(QTransform());
    QPolygonF shape;
    shape.reserve(qsizetype(points.size()));
    for (const Vector3& p : points)
        shape << ToWidget(transform.map(QPointF(p.x, p.z)));
    return shape;
}

void RegionMapView::PaintSelection(QPainter& painter) {
    const MapPalette& palette = MapPalette::Standard();
    const QVector<int> selected = m_context.SelectedRegions();
    // The limit counts the current region too: 200 are still outlined one by one, 201 come from
    // the image, and the loop below then gets an empty list. The current region is outlined with
    // its handles either way.
    if (selected.size() > kOutlinedSelection) {
        const std::optional<QTransform>& preview = m_context.PreviewTransform();
        m_selectionImage.Paint(painter, m_view, m_scene, selected, m_context.SelectedRegion(),
                               m_context.SelectionVersion(), devicePixelRatioF(),
                               preview ? &*preview : nullptr);
    }
    // The others selected with it: outlined in the selection's colours, without handles.
    for (int index : selected.size() > kOutlinedSelection ? QVector<int>() : selected) {
        const Region* other = m_scene.RegionAt(index);
        if (index == m_context.SelectedRegion() || !other || m_scene.LeftOut(index)) continue;
        PaintHighlight(painter, WidgetShape({other->points.begin(), other->points.end()}),
                       RegionColour(index), palette);
    }
    const Region* region = m_context.Selected();
    if (!region) return;
    const std::span<const Vector3> points = m_context.SelectedOutline();
    if (points.empty()) return;
    const QPolygonF shape = WidgetShape(points);
    PaintHighlight(painter, shape, RegionColour(m_context.SelectedRegion()), palette);
    const double radius = m_context.HandleRadius();
    const QVector<int>& chosen = m_context.SelectedVertices();
    // A vertex shared with a neighbour (the marks follow the document, the same points while a
    // drag runs) gets a square handle of its own colour.
    const bool marked = m_sharedKnown && m_sharedMarks.size() == size_t(shape.size());
    // `i` is the vertex's position in the shape, the chosen list and the marks alike. Marks of
    // another length can't be matched that way and are ignored, which makes the handles round.
    for (int i = 0; i < shape.size(); ++i) {
        const bool isChosen = chosen.contains(i);
        const bool shared = marked && m_sharedMarks[size_t(i)];
        painter.setPen(QPen(palette.handleEdge, 1));
        // Being chosen decides the colour and being shared the shape, so a chosen shared vertex is
        // a square in the chosen colour and both facts can be read from it.
        painter.setBrush(isChosen ? palette.chosenHandle
                         : shared ? palette.sharedHandle
                                  : palette.handle);
        const double r = isChosen ? radius + 1.5 : radius;
        if (shared)
            painter.drawRect(QRectF(shape[i] - QPointF(r, r), QSizeF(2 * r, 2 * r)));
        else
            painter.drawEllipse(shape[i], r, r);
    }
    const QRectF box = shape.boundingRect();
    painter.setPen(palette.selectionName);
    // At least 200 pixels wide, so a small region's name isn't limited to its own width. The box
    // is 18 high and starts 20 above the shape, which leaves a gap of 2.
    painter.drawText(
        QRectF(box.left(), box.top() - 20, std::max(box.width(), 200.0), 18),
        Qt::AlignLeft | Qt::AlignBottom,
        QString::fromUtf16(static_cast<const char16_t*>(region->name), region->name.GetLength()));
}

// The layer still shows the neighbours as the document has them; the dashed outlines show where a
// running drag would take the vertices they share. Without such a drag there is no SharedMove to
// draw.
void RegionMapView::PaintFollowers(QPainter& painter) const {
    const SharedMove* shared = m_context.SharedPreview();
    if (!shared) return;
    painter.setBrush(Qt::NoBrush);
    for (const DocumentEdit::PointsChange& other : shared->Others()) {
        painter.setPen(QPen(RegionColour(other.index), 2, Qt::DashLine));
        painter.drawPolygon(WidgetShape(other.points));
    }
}

void RegionMapView::PaintMarkers(QPainter& painter) const {
    const QVector<Marker>& markers = m_scene.Markers();
    if (markers.isEmpty()) return;
    const MapPalette& palette = MapPalette::Standard();
    QPolygonF path;
    for (const Marker& marker : markers)
        if (std::isfinite(marker.position.x()) && std::isfinite(marker.position.y()))
            path << ToWidget(marker.position);
    painter.setPen(QPen(palette.marker, 1.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(path);
    // `path` has no entry for a marker whose position isn't finite, so it needs its own counter.
    // With the second of three markers left out, the third is markers[2] but path[1]. Both loops
    // must use the same test, or the points would go to the wrong labels.
    for (int i = 0, shown = 0; i < markers.size(); ++i) {
        if (!std::isfinite(markers[i].position.x()) || !std::isfinite(markers[i].position.y()))
            continue;
        const QPointF p = path[shown++];
        painter.setPen(QPen(palette.markerEdge, 2));
        painter.setBrush(palette.marker);
        painter.drawEllipse(p, 6, 6);
        painter.setPen(QPen(palette.marker, 2));
        painter.drawLine(p - QPointF(10, 0), p + QPointF(10, 0));
        painter.drawLine(p - QPointF(0, 10), p + QPointF(0, 10));
        painter.setPen(palette.markerLabel);
        painter.drawText(p + QPointF(9, -7), markers[i].label);
    }
}

// An empty rectangle means no legend, and PaintLegend then returns at once.
QRect RegionMapView::LegendRect() const {
    const std::map<int32_t, int>& counts = m_scene.TypeCounts();
    if (counts.empty()) return QRect();
    if (Display().heights) return MapHeights::LegendRect(size(), font());
    const QFontMetrics metrics(font());
    int textWidth = 0;
    for (const auto& [type, count] : counts)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(LegendText(type)));
    // These sizes must match PaintLegend. Its text starts 28 from the left and ends 4 before the
    // right edge, 32 in all; its rows are the font's height plus 2, with 4 above and below. Three
    // types in a font 16 high need 18 * 3 + 8 = 62.
    const int w = textWidth + 32;
    const int h = (metrics.height() + 2) * int(counts.size()) + 8;
    // A legend that would hide most of a small map is left out; the list shows the types too.
    if (w > width() / 2 || h > height() / 2) return QRect();
    return QRect(width() - w - 8, 8, w, h);
}

QString RegionMapView::LegendText(int type) {
    return QStringLiteral("类型 %1").arg(type);
}

void RegionMapView::PaintLegend(QPainter& painter, const QRect& box) const {
    if (box.isEmpty()) return;
    double low = 0, high = 0;
    if (Display().heights && m_scene.HeightRange(&low, &high)) {
        MapHeights::PaintLegend(painter, box, low, high, font());
        return;
    }
    const MapPalette& palette = MapPalette::Standard();
    const QFontMetrics metrics(font());
    const int row = metrics.height() + 2;
    painter.setPen(palette.legendEdge);
    painter.setBrush(palette.legendBox);
    painter.drawRoundedRect(box, 4, 4);
    int y = box.top() + 4;
    for (const auto& [type, count] : m_scene.TypeCounts()) {
        // A hidden type keeps its row, as an empty box in grey.
        const bool shown = Display().ShowsType(type);
        const QColor& colour = shown ? palette.TypeColour(type) : palette.legendEdge;
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(shown ? MapPalette::Fill(colour, palette.legendFillAlpha) : Qt::NoBrush);
        // The box is 12 high and centred in its row: a row of 18 puts it 3 below the row's top.
        painter.drawRect(QRectF(box.left() + 8, y + (row - 12) / 2.0, 14, 12));
        painter.setPen(shown ? palette.legendText : palette.legendEdge);
        painter.drawText(QRect(box.left() + 28, y, box.width() - 32, row), Qt::AlignVCenter,
                         LegendText(type));
        y += row;
    }
}

void RegionMapView::PaintMessage(QPainter& painter) const {
    if (m_message.isEmpty()) return;
    const MapPalette& palette = MapPalette::Standard();
    const QFontMetrics metrics(font());
    // Above the hint line while it shows.
    const double bottom = Drawing() || Measuring() || !m_context.Hint().isEmpty()
                              ? height() - metrics.height() - 20
                              : height() - 8;
    // With a widget 400 high and a font 16 high, `bottom` is 364 above a hint line and 392 without
    // one.
    PaintTextBox(painter, font(), bottom, m_message, palette.messageBox, palette.messageText);
}

void RegionMapView::PaintHint(QPainter& painter) const {
    const QString& hint = m_context.Hint();
    if (hint.isEmpty() || Drawing() || Measuring()) return; // they show their own
    PaintHintLine(painter, font(), size(), hint);
}

void RegionMapView::ShowMessage(const QString& text) {
    m_message = text;
    // Starting a running timer begins its time again, so a second message isn't cleared early by
    // the first one's timeout.
    m_messageTimer.start(kMessageMs);
    update();
}

// Events.

void RegionMapView::resizeEvent(QResizeEvent*) {
    SyncSize();
    // A view that no longer follows the fit, as after ZoomToSelection, keeps what it shows when
    // the size changes.
    if (m_view.FollowsFit()) m_context.FitAll();
}

void RegionMapView::wheelEvent(QWheelEvent* event) {
    // One notch of a common wheel is 120, a zoom of 1.25. Finer wheels give parts of a step, so 60
    // zooms by about 1.118, and two notches back by 0.64. A purely sideways scroll gives 0 and
    // leaves the view alone, but the event is accepted all the same, so the parent doesn't scroll.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) {
        m_view.ZoomAbout(event->position(), std::pow(1.25, steps));
        update();
    }
    event->accept();
}

void RegionMapView::mousePressEvent(QMouseEvent* event) {
    m_swallowRelease = false;
    if (event->button() == Qt::MiddleButton) {
        CancelPress();
        m_middlePan = true;
        m_panFrom = event->position();
        // The start point and the offset at that moment are kept, and each move works from them.
        m_panOffset = m_view.Offset();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // An earlier press may never have had its release, so it is ended before the tools are asked.
    // The first tool whose Press returns true gets the drag and the release; the tools after it
    // don't see the press.
    CancelPress();
    const MapPointer pointer{event->position(), event->modifiers()};
    for (MapTool* tool : MouseTools()) {
        if (tool->Press(pointer)) {
            m_pressTool = tool;
            break;
        }
    }
}

void RegionMapView::mouseMoveEvent(QMouseEvent* event) {
    const MapPointer pointer{event->position(), event->modifiers()};
    emit CursorMoved(ToWorld(pointer.at));
    // A press whose release went elsewhere ends here.
    if ((m_pressTool && !(event->buttons() & Qt::LeftButton)) ||
        (m_middlePan && !(event->buttons() & Qt::MiddleButton))) {
        CancelPress();
        m_swallowRelease = false;
    }
    if (m_middlePan) {
        // Measured from the start of the pan, not from the last move, so errors don't add up:
        // pressed at x 100 with offset 40, a cursor at 130 gives offset 70.
        m_view.PanTo(m_panOffset + (pointer.at - m_panFrom));
        update();
    } else if (m_pressTool) {
        m_pressTool->Drag(pointer);
    } else {
        // A copy, because ClearHint and the tools' Hover change the context's hint. Comparing the
        // two afterwards saves a repaint for moves that leave the hint the same.
        const QString hint = m_context.Hint();
        m_context.ClearHint();
        for (MapTool* tool : MouseTools())
            tool->Hover(pointer);
        if (m_context.Hint() != hint) update();
    }
}

void RegionMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && m_middlePan) {
        m_middlePan = false;
        setCursor(Qt::CrossCursor);
        return;
    }
    if (event->button() == Qt::LeftButton && m_swallowRelease) {
        m_swallowRelease = false;
        setCursor(Qt::CrossCursor);
        return;
    }
    if (event->button() != Qt::LeftButton || !m_pressTool) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    MapTool* tool = m_pressTool;
    // Cleared before Release runs. A release that changes the document comes back through
    // OnRecordsChanged, which would otherwise find the press still on and make the tool drop its
    // points halfway.
    m_pressTool = nullptr;
    tool->Release({event->position(), event->modifiers()});
}

void RegionMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    CancelPress();
    // Qt sends press, release, double click and release. The last release belongs to no press of a
    // tool, so mouseReleaseEvent drops it; the next press clears the flag in case that release
    // never comes.
    m_swallowRelease = true;
    const MapPointer pointer{event->position(), event->modifiers()};
    for (MapTool* tool : MouseTools())
        if (tool->DoubleClick(pointer)) break;
}

void RegionMapView::leaveEvent(QEvent*) {
    // A cursor outside the map points at nothing, so the tools, the snap mark and the hint let go
    // of what they showed for it.
    for (MapTool* tool : MouseTools())
        tool->Leave();
    m_context.ShowSnap(std::nullopt);
    if (!m_context.Hint().isEmpty()) {
        m_context.ClearHint();
        update();
    }
    emit CursorLeft();
}

void RegionMapView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The frame painted at the end of paintEvent depends on the focus, so gaining or losing it
    // needs a repaint.
    update();
}

void RegionMapView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void RegionMapView::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_menu) {
        event->ignore(); // the parent's menu
        return;
    }
    m_menu->popup(event->globalPos());
    event->accept();
}

// Decides which keys belong to the map. Both event() and keyPressEvent ask it, so a key kept from
// the window's shortcuts is one that keyPressEvent goes on to offer to the tools and commands.
bool RegionMapView::HandlesKey(const QKeyEvent* event) const {
    // Keypad arrows and the keypad's Enter carry this modifier; without removing it they would
    // fail the tests for no modifier below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Delete:
        // With no vertex chosen, Delete is the window's: it deletes the selected regions.
        if (SelectedVertices().isEmpty() && !Drawing() && !Measuring() &&
            !SelectedRegions().isEmpty())
            return false;
        return mods == Qt::NoModifier;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
        return mods == Qt::NoModifier;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return mods == Qt::NoModifier || mods == Qt::ShiftModifier || mods == Qt::ControlModifier;
    case Qt::Key_Escape:
        // Escape is claimed only while there is something to end or a vertex to deselect;
        // otherwise it is left to the window.
        return Drawing() || Measuring() || AdjustingReference() || m_pressTool || m_middlePan ||
               !SelectedVertices().isEmpty();
    case Qt::Key_N:
        return mods == Qt::NoModifier;
    case Qt::Key_G:
        if (mods == Qt::ControlModifier) return true; // the grid's step
        break;
    default:
        break;
    }
    // The keys of the map's commands, as the window's table gives them.
    for (Command command :
         {Command::Measure, Command::GridSnap, Command::VertexSnap, Command::SharedBorders})
        if (CommandKeyMatches(command, event)) return true;
    return false;
}

bool RegionMapView::event(QEvent* event) {
    // Keys the map acts on are its own while it has the focus, not shortcuts of the window
    // (Enter is not the dialog's Open, Delete not a list's).
    if (event->type() == QEvent::ShortcutOverride && HandlesKey(static_cast<QKeyEvent*>(event))) {
        // An accepted override makes Qt deliver the key as an ordinary key press instead of
        // looking for a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void RegionMapView::keyPressEvent(QKeyEvent* event) {
    SyncSize();
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Keys the map doesn't claim arrive here only when no shortcut of the window took them. Fit,
    // zoom to selection and the zoom keys are handled as a fallback, and the rest goes to the base
    // class.
    if (!HandlesKey(event)) {
        if (CommandKeyMatches(Command::Fit, event)) {
            FitAll();
            return;
        }
        if (CommandKeyMatches(Command::ZoomToSelection, event)) {
            ZoomToSelection();
            return;
        }
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            m_view.ZoomAbout(centre, 1.25);
            update();
            return;
        case Qt::Key_Minus:
            // The inverse of the step for Plus, 0.8, so one press of each brings the scale back.
            m_view.ZoomAbout(centre, 1 / 1.25);
            update();
            return;
        default:
            QWidget::keyPressEvent(event);
            return;
        }
    }
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Escape ends what the mouse is doing first: the document never changed.
    if (key == Qt::Key_Escape && m_pressTool) {
        CancelPress();
        return;
    }
    // The tools are asked before the map's own commands, in the order of m_tools, and the first
    // whose Key returns true ends the search. The modal tools come first, so they can use Enter or
    // Escape for their own ends before Enter starts a new drawing below.
    for (MapTool* tool : m_tools) {
        // The arrows pan while drawing or measuring.
        if (tool == &m_selectTool && (Drawing() || Measuring())) continue;
        if (tool->Key(key, mods)) return;
    }
    if (CommandKeyMatches(Command::GridSnap, event)) {
        SetGridSnap(!GridSnap());
        return;
    }
    if (CommandKeyMatches(Command::VertexSnap, event)) {
        SetVertexSnap(!VertexSnap());
        return;
    }
    if (CommandKeyMatches(Command::SharedBorders, event)) {
        SetSharedBorders(!SharedBorders());
        return;
    }
    if (CommandKeyMatches(Command::Measure, event)) {
        SetMeasuring(true); // the tool itself stops on its key
        return;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_N:
        StartDrawing();
        break;
    case Qt::Key_G: { // with Ctrl, as HandlesKey lets through: the grid's step
        // Stays false when the dialog is cancelled, which leaves both the step and the snapping
        // alone. A confirmed step also turns snapping on. The least value, 0.001, is the smallest
        // step above zero that three decimals can show.
        bool ok = false;
        const double step = QInputDialog::getDouble(this, QStringLiteral("网格步长"),
                                                    QStringLiteral("吸附网格的步长（地图单位）："),
                                                    GridStep(), 0.001, 1e7, 3, &ok);
        if (ok) {
            SetGridStep(step);
            SetGridSnap(true);
        }
        break;
    }
    case Qt::Key_Left:
        // The arrows that no tool took pan by an eighth of the widget, rounded to whole pixels: a
        // width of 850 gives 106. The shift moves the picture, not the viewpoint, so Left moves it
        // to the right and brings what lies on the left into sight.
        m_view.PanBy(QPointF(std::round(width() / 8.0), 0));
        update();
        break;
    case Qt::Key_Right:
        m_view.PanBy(QPointF(-std::round(width() / 8.0), 0));
        update();
        break;
    case Qt::Key_Up:
        m_view.PanBy(QPointF(0, std::round(height() / 8.0)));
        update();
        break;
    case Qt::Key_Down:
        m_view.PanBy(QPointF(0, -std::round(height() / 8.0)));
        update();
        break;
    default:
        break;
    }
}
