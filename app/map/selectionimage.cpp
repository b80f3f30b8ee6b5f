/*
 * Draws the halo of the selected regions, keeping it as a picture so that repaints and plain moves
 * need not trace the outlines again. Paint redraws m_image when its version, view or pixel ratio
 * no longer matches, then draws it as it is, shifts it by the preview, or has Draw trace the
 * previewed outlines into m_moved. Holds makes that last choice from m_bounds, which the Draw
 * without a preview gathers, so m_image has to be current before Holds is asked.
 */
#include "map/selectionimage.h"

#include "map/mappalette.h"
#include "map/mapscene.h"
#include "map/mapviewport.h"
#include "outlineraster.h"

#include <QPainter>

#include <algorithm>

void SelectionImage::Paint(QPainter& painter, const MapViewport& view, const MapScene& scene,
                           const QVector<int>& regions, int skip, quint64 version, qreal ratio,
                           const QTransform* preview) {
    // The regions, skip and the scene's content are not compared, so the caller must pass another
    // version when one of them changes, or the old halo stays on screen.
    if (!m_valid || m_version != version || m_scale != view.Scale() || m_offset != view.Offset() ||
        m_image.size() != view.Size() * ratio || m_image.devicePixelRatio() != ratio) {
        // Draw only adds to m_bounds; without this reset, regions no longer selected would still
        // count.
        m_bounds = MapExtent();
        Draw(m_image, view, scene, regions, skip, ratio, nullptr);
        m_valid = true;
        m_version = version;
        m_scale = view.Scale();
        m_offset = view.Offset();
    }
    if (!preview) {
        painter.drawImage(0, 0, m_image);
        return;
    }
    if (!Holds(view, *preview)) {
        Draw(m_moved, view, scene, regions, skip, ratio, preview);
        painter.drawImage(0, 0, m_moved);
        return;
    }
    // The move in widget pixels: to the map, through the preview, back.
    const double s = view.Scale();
    const QPointF o = view.Offset();
    // QTransform products apply from left to right. For a plain move the offset cancels out and
    // the scale remains: 5 map units at scale 2 shift the picture by 10 pixels.
    const QTransform widget = QTransform::fromTranslate(-o.x(), -o.y()) *
                              QTransform::fromScale(1 / s, 1 / s) * *preview *
                              QTransform::fromScale(s, s) * QTransform::fromTranslate(o.x(), o.y());
    painter.save();
    // A shift by part of a pixel would otherwise blend neighbouring pixels and blur the thin
    // lines.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // True adds the move to the transform the painter already has instead of replacing it.
    painter.setTransform(widget, true);
    painter.drawImage(0, 0, m_image);
    painter.restore();
}

bool SelectionImage::Holds(const MapViewport& view, const QTransform& preview) const {
    if (preview.type() > QTransform::TxTranslate) return false; // its lines would stretch
    // The parts of the selection that land in view, where they were: inside the view the
    // image was drawn for, or nothing of them.
    const MapExtent shown = view.Shown();
    const double dx = preview.dx(), dz = preview.dy();
    // The view is moved back by the preview and cut with the selection. Pen reach aside, with a
    // view of x 0 to 100 and a selection of 50 to 150, a move of +40 needs 50 to 60, which the
    // picture has; a move of -40 needs 50 to 140, which it lacks beyond 100.
    const MapExtent reach{
        std::max(m_bounds.left, shown.left - dx), std::max(m_bounds.top, shown.top - dz),
        std::min(m_bounds.right, shown.right - dx), std::min(m_bounds.bottom, shown.bottom - dz)};
    // Nothing of the selection lands in view, so the shifted picture lacks nothing.
    if (reach.Empty() || reach.top > reach.bottom) return true;
    const MapExtent drawn = view.Visible(QRect(QPoint(0, 0), view.Size()));
    return reach.left >= drawn.left && reach.right <= drawn.right && reach.top >= drawn.top &&
           reach.bottom <= drawn.bottom;
}

void SelectionImage::Draw(QImage& image, const MapViewport& view, const MapScene& scene,
                          const QVector<int>& regions, int skip, qreal ratio,
                          const QTransform* preview) {
    const QSize size = view.Size();
    if (image.size() != size * ratio) {
        image = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
    }
    // A new QImage holds undefined pixels and a reused one the last halo, so both must be wiped.
    image.fill(Qt::transparent);
    OutlineRaster raster(image, QRect(QPoint(0, 0), size));
    const MapExtent shown = view.Shown();
    const QRgb colour = MapPalette::Standard().selectionHalo.rgb();
    const double scale = view.Scale();
    // The preview acts on map coordinates, so it comes before the scale and offset; with no
    // preview an identity takes its place.
    const QTransform toWidget = (preview ? *preview : QTransform()) *
                                QTransform::fromScale(scale, scale) *
                                QTransform::fromTranslate(view.Offset().x(), view.Offset().y());
    for (int i : regions) {
        if (i == skip || scene.LeftOut(i)) continue;
        MapExtent bounds = scene.Bounds(i);
        if (bounds.Empty()) continue;
        if (!preview) {
            // Added before the view test below, so that regions out of view count too: Holds must
            // know of them to notice when a move brings them in.
            m_bounds.Add(bounds);
        } else {
            const QRectF moved = preview->mapRect(
                QRectF(QPointF(bounds.left, bounds.top), QPointF(bounds.right, bounds.bottom)));
            bounds = {moved.left(), moved.top(), moved.right(), moved.bottom()};
        }
        // Tested where the region lands, not where it lies in the scene. For a turned region
        // mapRect gives the box around it, which may let one through needlessly but does not drop
        // a visible one.
        if (!bounds.Overlaps(shown)) continue;
        const VVector<Vector3>& points = scene.RegionAt(i)->points;
        // One buffer serves all regions, so its memory is reused from one outline to the next.
        m_scratch.resize(points.size());
        for (uint32_t p = 0; p < points.size(); ++p)
            m_scratch[p] = toWidget.map(QPointF(points[p].x, points[p].z));
        raster.Outline(m_scratch.data(), int(m_scratch.size()), colour);
    }
}
