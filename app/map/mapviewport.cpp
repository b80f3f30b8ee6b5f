/*
 * Works out the scale and offset that bring a wanted part of the map to a wanted place on the
 * widget. Fitting, centring, revealing and zooming share one scheme: they choose a scale, solve
 * widget = world * scale + offset for the offset, and pass both to Set, which guards what is
 * stored. Fit leaves m_followsFit as it is, while the other moves clear it once they change the
 * view, so a later resize does not undo them. The size has to be set before a fit means anything.
 */
#include "map/mapviewport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMargin = 24.0; // pixels kept free around a fitted map

} // namespace

// Scale and offset are checked apart, so a bad offset does not hold back a good scale. The finite
// test comes before the clamp because std::clamp passes NaN through.
void MapViewport::Set(double scale, const QPointF& offset) {
    if (std::isfinite(scale)) m_scale = std::clamp(scale, MIN_SCALE, MAX_SCALE);
    if (std::isfinite(offset.x()) && std::isfinite(offset.y())) m_offset = offset;
}

MapExtent MapViewport::Visible(const QRect& area, double reach) const {
    const QPointF a = ToWorld(QPointF(area.topLeft()) - QPointF(reach, reach));
    // QRect's bottomRight is the last pixel, not the edge: an 800 pixel wide area from 0 ends at
    // 799, and the added 1 makes it 800.
    const QPointF b = ToWorld(QPointF(area.bottomRight()) + QPointF(reach + 1, reach + 1));
    return {a.x(), a.y(), b.x(), b.y()};
}

// The smaller side decides for both axes; the fixed margin gives way once a side is under 240
// pixels.
double MapViewport::Margin() const {
    // A small map keeps a tenth of its size free instead, or the margin would take it all.
    return std::min({kMargin, m_size.width() / 10.0, m_size.height() / 10.0});
}

void MapViewport::Fit(const MapExtent& bounds) {
    QRectF area = bounds.Empty() ? QRectF(-100, -100, 200, 200)
                                 : QRectF(QPointF(bounds.left, bounds.top),
                                          QPointF(bounds.right, bounds.bottom));
    // A single point or a line still needs an area to fit.
    const double extent = std::max({area.width(), area.height(), 1.0});
    if (area.width() < extent / 100 || area.height() < extent / 100)
        area.adjust(-extent / 2, -extent / 2, extent / 2, extent / 2);
    const double margin = Margin();
    // The floor of 1 keeps the scale positive while the widget has no usable size; a default QSize
    // is -1 by -1.
    const double w = std::max(1.0, m_size.width() - 2 * margin);
    const double h = std::max(1.0, m_size.height() - 2 * margin);
    const double scale =
        std::clamp(std::min(w / area.width(), h / area.height()), MIN_SCALE, MAX_SCALE);
    const QPointF centre = area.center();
    Set(scale, QPointF(m_size.width() / 2.0 - centre.x() * scale,
                       m_size.height() / 2.0 - centre.y() * scale));
}

bool MapViewport::CentreOn(const MapExtent& bounds) {
    if (bounds.Empty()) return false;
    const double margin = Margin();
    const double w = std::max(1.0, m_size.width() - 2 * margin);
    const double h = std::max(1.0, m_size.height() - 2 * margin);
    double scale = m_scale;
    const double bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
    // The scale changes only if the bounds do not fit at the present one, so centring never zooms
    // in. The 1e-9 stands in for a zero width or height in the division.
    if (bw * scale > w || bh * scale > h)
        scale = std::clamp(std::min(w / std::max(bw, 1e-9), h / std::max(bh, 1e-9)), MIN_SCALE,
                           MAX_SCALE);
    const QPointF centre((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    m_followsFit = false;
    Set(scale, QPointF(m_size.width() / 2.0 - centre.x() * scale,
                       m_size.height() / 2.0 - centre.y() * scale));
    return true;
}

bool MapViewport::Reveal(const MapExtent& bounds, double minPixels) {
    if (bounds.Empty()) return false;
    const double side = std::max(bounds.Width(), bounds.Height());
    if (side * m_scale < minPixels) {
        // In a 900 by 600 view with minPixels 20, a record 2 units across at scale 1 covers 2
        // pixels; the target is 200, so the scale becomes 100. A record of no size gets MAX_SCALE.
        const double target = std::max(minPixels, std::min(m_size.width(), m_size.height()) / 3.0);
        const double scale = std::clamp(side > 0 ? target / side : MAX_SCALE, MIN_SCALE, MAX_SCALE);
        const QPointF centre((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
        m_followsFit = false;
        Set(scale, QPointF(m_size.width() / 2.0, m_size.height() / 2.0) - centre * scale);
        return true;
    }
    const MapExtent shown = Visible(QRect(QPoint(0, 0), m_size));
    if (shown.left <= bounds.left && bounds.right <= shown.right && shown.top <= bounds.top &&
        bounds.bottom <= shown.bottom)
        return true;
    return CentreOn(bounds);
}

void MapViewport::ZoomAbout(const QPointF& widgetPoint, double factor) {
    const double scale = std::clamp(m_scale * factor, MIN_SCALE, MAX_SCALE);
    // Taken with the old mapping, so it must come before Set. With scale 2 and offset 10, pixel
    // 110 is map 50; at scale 3 the offset becomes 110 - 150 = -40, and map 50 stays at pixel 110.
    const QPointF world = ToWorld(widgetPoint);
    m_followsFit = false;
    Set(scale, widgetPoint - world * scale);
}
