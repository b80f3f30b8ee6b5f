#include "regionmapview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr double kMargin = 24.0;   // pixels kept free around the fitted map
constexpr double kMinScale = 1e-4; // pixels per map unit
constexpr double kMaxScale = 1e4;
constexpr double kDragThreshold = 4.0; // pixels before a press becomes a drag
constexpr double kGridPixels = 80.0;   // wanted distance of grid lines
constexpr double kMaxGridLines = 200;  // per axis; more means the step is lost in rounding

// The smallest 1, 2 or 5 times a power of ten that is at least `value`.
double NiceStep(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= value) return f * power;
    return 10.0 * power;
}

// The grid lines at multiples of `step` between `low` and `high`: their number, and the first
// in `*first`. Far from the origin a step can be lost in the coordinates' rounding, so lines are
// counted rather than stepped to, and a span that would need more than a screenful gets none.
int GridLineCount(double low, double high, double step, double* first) {
    const double from = std::ceil(low / step);
    const double count = std::floor(high / step) - from + 1;
    *first = from * step;
    return std::isfinite(count) && count > 0 && count <= kMaxGridLines ? int(count) : 0;
}

double PolygonArea(const QPolygonF& polygon) {
    double twice = 0;
    for (qsizetype i = 0, n = polygon.size(); i < n; ++i) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[(i + 1) % n];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

} // namespace

RegionMapView::RegionMapView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("regionMap"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(80, 60);
    setCursor(Qt::CrossCursor);
    setToolTip(QStringLiteral("滚轮缩放，拖动平移，单击选中区域，双击显示全图"));
}

void RegionMapView::SetOutlines(const QVector<Outline>& outlines) {
    outlines_ = outlines;
    selected_ = -1;
    markers_.clear();
    fitPending_ = true;
    FitAll();
}

void RegionMapView::SetSelectedRegion(int index) {
    if (index < 0 || index >= outlines_.size()) index = -1;
    if (index == selected_) return;
    selected_ = index;
    update();
}

void RegionMapView::SetMarkers(const QVector<Marker>& markers) {
    markers_ = markers;
    update();
}

void RegionMapView::FitAll() {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    auto include = [&](const QPointF& p) {
        left = any ? std::min(left, p.x()) : p.x();
        right = any ? std::max(right, p.x()) : p.x();
        top = any ? std::min(top, p.y()) : p.y();
        bottom = any ? std::max(bottom, p.y()) : p.y();
        any = true;
    };
    for (const Outline& outline : outlines_)
        for (const QPointF& p : outline.points)
            include(p);
    for (const Marker& marker : markers_)
        include(marker.position);
    QRectF bounds =
        any ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF(-100, -100, 200, 200);
    // A single point or a line still needs an area to fit.
    const double extent = std::max({bounds.width(), bounds.height(), 1.0});
    if (bounds.width() < extent / 100 || bounds.height() < extent / 100)
        bounds.adjust(-extent / 2, -extent / 2, extent / 2, extent / 2);

    // A small map keeps a tenth of its size free instead, or the margin would take it all.
    const double margin = std::min({kMargin, width() / 10.0, height() / 10.0});
    const double w = std::max(1.0, width() - 2 * margin);
    const double h = std::max(1.0, height() - 2 * margin);
    scale_ = std::clamp(std::min(w / bounds.width(), h / bounds.height()), kMinScale, kMaxScale);
    const QPointF centre = bounds.center();
    offset_ = QPointF(width() / 2.0 - centre.x() * scale_, height() / 2.0 - centre.y() * scale_);
    update();
}

QPointF RegionMapView::ToWidget(const QPointF& world) const {
    return world * scale_ + offset_;
}

QPointF RegionMapView::ToWorld(const QPointF& widget) const {
    return (widget - offset_) / scale_;
}

int RegionMapView::OutlineAt(const QPointF& widgetPoint) const {
    const QPointF world = ToWorld(widgetPoint);
    int best = -1;
    double bestArea = 0;
    for (int i = 0; i < outlines_.size(); ++i) {
        const QPolygonF& points = outlines_[i].points;
        if (points.size() < 3 || !points.containsPoint(world, Qt::OddEvenFill)) continue;
        const double area = PolygonArea(points);
        if (best < 0 || area < bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

QColor RegionMapView::TypeColour(int type) {
    static const QColor palette[] = {
        QColor(0x1f, 0x77, 0xb4), // type 0
        QColor(0x2c, 0xa0, 0x2c), // type 1
        QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
        QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
        QColor(0x17, 0xbe, 0xcf), QColor(0xff, 0x7f, 0x0e),
    };
    constexpr unsigned count = sizeof(palette) / sizeof(palette[0]);
    if (type == 0 || type == 1) return palette[type];
    return palette[2 + unsigned(type) % (count - 2)];
}

void RegionMapView::ZoomAbout(const QPointF& widgetPoint, double factor) {
    const double scale = std::clamp(scale_ * factor, kMinScale, kMaxScale);
    const QPointF world = ToWorld(widgetPoint);
    scale_ = scale;
    offset_ = widgetPoint - world * scale_;
    fitPending_ = false;
    update();
}

void RegionMapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xfa, 0xfa, 0xf7));
    PaintGrid(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < outlines_.size(); ++i)
        if (i != selected_) PaintOutline(painter, outlines_[i], false);
    // The selection lies on top of everything it overlaps.
    if (selected_ >= 0) PaintOutline(painter, outlines_[selected_], true);
    PaintMarkers(painter);
    PaintLegend(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void RegionMapView::PaintGrid(QPainter& painter) const {
    const double step = NiceStep(kGridPixels / scale_);
    const QPointF topLeft = ToWorld(QPointF(0, 0));
    const QPointF bottomRight = ToWorld(QPointF(width(), height()));
    const QFontMetrics metrics(font());
    const QColor line(0xe2, 0xe2, 0xdc);
    const QColor axis(0xb8, 0xb8, 0xb0);
    const QColor text(0x80, 0x80, 0x78);
    double first = 0;
    for (int i = 0, n = GridLineCount(topLeft.x(), bottomRight.x(), step, &first); i < n; ++i) {
        const double x = first + i * step;
        const double px = std::round(ToWidget(QPointF(x, 0)).x());
        painter.setPen(std::abs(x) < step / 2 ? axis : line);
        painter.drawLine(QPointF(px, 0), QPointF(px, height()));
        // A label cut by the map's edge would read as another number.
        const QString label = QString::number(x, 'g', 6);
        if (px + 3 + metrics.horizontalAdvance(label) > width()) continue;
        painter.setPen(text);
        painter.drawText(QPointF(px + 3, metrics.ascent() + 2), label);
    }
    for (int i = 0, n = GridLineCount(topLeft.y(), bottomRight.y(), step, &first); i < n; ++i) {
        const double z = first + i * step;
        const double py = std::round(ToWidget(QPointF(0, z)).y());
        painter.setPen(std::abs(z) < step / 2 ? axis : line);
        painter.drawLine(QPointF(0, py), QPointF(width(), py));
        if (py - 3 - metrics.ascent() < 0) continue; // cut by the top edge
        painter.setPen(text);
        painter.drawText(QPointF(3, py - 3), QString::number(z, 'g', 6));
    }
}

void RegionMapView::PaintOutline(QPainter& painter, const Outline& outline, bool selected) const {
    if (outline.points.isEmpty()) return;
    QPolygonF shape;
    shape.reserve(outline.points.size());
    for (const QPointF& p : outline.points)
        shape << ToWidget(p);
    QColor colour = TypeColour(outline.type);
    QColor fill = colour;
    fill.setAlpha(selected ? 130 : 40);
    if (selected) {
        // A dark halo keeps the highlight visible on top of neighbours of the same colour.
        painter.setPen(
            QPen(QColor(0x20, 0x20, 0x20), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(shape);
    }
    painter.setPen(QPen(selected ? colour.lighter(130) : colour, selected ? 2.5 : 1.5,
                        Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPolygon(shape);
    if (selected) {
        painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        painter.setBrush(Qt::white);
        for (const QPointF& p : shape)
            painter.drawEllipse(p, 3.5, 3.5);
        const QRectF box = shape.boundingRect();
        painter.setPen(QColor(0x10, 0x10, 0x10));
        painter.drawText(QRectF(box.left(), box.top() - 20, std::max(box.width(), 200.0), 18),
                         Qt::AlignLeft | Qt::AlignBottom, outline.name);
    }
}

void RegionMapView::PaintMarkers(QPainter& painter) const {
    if (markers_.isEmpty()) return;
    const QColor colour(0xc0, 0x10, 0x60);
    QPolygonF path;
    for (const Marker& marker : markers_)
        path << ToWidget(marker.position);
    painter.setPen(QPen(colour, 1.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(path);
    for (int i = 0; i < markers_.size(); ++i) {
        const QPointF p = path[i];
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(colour);
        painter.drawEllipse(p, 6, 6);
        painter.setPen(QPen(colour, 2));
        painter.drawLine(p - QPointF(10, 0), p + QPointF(10, 0));
        painter.drawLine(p - QPointF(0, 10), p + QPointF(0, 10));
        painter.setPen(QColor(0x40, 0x00, 0x20));
        painter.drawText(p + QPointF(9, -7), markers_[i].label);
    }
}

std::set<int> RegionMapView::LegendTypes() const {
    std::set<int> types;
    for (const Outline& outline : outlines_)
        types.insert(outline.type);
    return types;
}

QRect RegionMapView::LegendRect() const {
    const std::set<int> types = LegendTypes();
    if (types.empty()) return QRect();
    const QFontMetrics metrics(font());
    int textWidth = 0;
    for (int type : types)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(LegendText(type)));
    const int w = textWidth + 32;
    const int h = (metrics.height() + 2) * int(types.size()) + 8;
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
    for (int type : LegendTypes()) {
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

void RegionMapView::resizeEvent(QResizeEvent*) {
    if (fitPending_) FitAll();
}

void RegionMapView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) ZoomAbout(event->position(), std::pow(1.25, steps));
    event->accept();
}

void RegionMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    dragging_ = event->button() == Qt::MiddleButton;
    pressPos_ = event->position();
    pressOffset_ = offset_;
    if (dragging_) setCursor(Qt::ClosedHandCursor);
}

void RegionMapView::mouseMoveEvent(QMouseEvent* event) {
    emit cursorMoved(ToWorld(event->position()));
    if (!pressed_) return;
    const QPointF moved = event->position() - pressPos_;
    if (!dragging_ && moved.manhattanLength() >= kDragThreshold) {
        dragging_ = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (dragging_) {
        offset_ = pressOffset_ + moved;
        fitPending_ = false;
        update();
    }
}

void RegionMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool click = !dragging_;
    pressed_ = false;
    dragging_ = false;
    setCursor(Qt::CrossCursor);
    if (click && event->button() == Qt::LeftButton) {
        const int index = OutlineAt(event->position());
        if (index >= 0) {
            SetSelectedRegion(index);
            emit regionClicked(index);
        }
    }
}

void RegionMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        fitPending_ = true;
        FitAll();
    }
}

void RegionMapView::leaveEvent(QEvent*) {
    emit cursorLeft();
}

void RegionMapView::keyPressEvent(QKeyEvent* event) {
    const QPointF centre(width() / 2.0, height() / 2.0);
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomAbout(centre, 1.25);
        break;
    case Qt::Key_Minus:
        ZoomAbout(centre, 1 / 1.25);
        break;
    case Qt::Key_Home:
        fitPending_ = true;
        FitAll();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}
