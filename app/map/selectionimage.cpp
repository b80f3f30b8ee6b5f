#include "map/selectionimage.h"

#include "map/mappalette.h"
#include "map/mapscene.h"
#include "map/mapviewport.h"
#include "outlineraster.h"

#include <QPainter>

void SelectionImage::Paint(QPainter& painter, const MapViewport& view, const MapScene& scene,
                           const QVector<int>& regions, int skip, quint64 version, qreal ratio,
                           const QTransform* preview) {
    if (!m_valid || m_version != version || m_scale != view.Scale() || m_offset != view.Offset() ||
        m_image.size() != view.Size() * ratio || m_image.devicePixelRatio() != ratio) {
        Draw(view, scene, regions, skip, ratio);
        m_valid = true;
        m_version = version;
        m_scale = view.Scale();
        m_offset = view.Offset();
    }
    if (!preview) {
        painter.drawImage(0, 0, m_image);
        return;
    }
    // The map transform in widget pixels: to the map, through the preview, back.
    const double s = view.Scale();
    const QPointF o = view.Offset();
    const QTransform widget = QTransform::fromTranslate(-o.x(), -o.y()) *
                              QTransform::fromScale(1 / s, 1 / s) * *preview *
                              QTransform::fromScale(s, s) * QTransform::fromTranslate(o.x(), o.y());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setTransform(widget, true);
    painter.drawImage(0, 0, m_image);
    painter.restore();
}

void SelectionImage::Draw(const MapViewport& view, const MapScene& scene,
                          const QVector<int>& regions, int skip, qreal ratio) {
    const QSize size = view.Size();
    if (m_image.size() != size * ratio) {
        m_image = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
    }
    m_image.fill(Qt::transparent);
    OutlineRaster raster(m_image, QRect(QPoint(0, 0), size));
    const MapExtent shown = view.Shown();
    const QRgb colour = MapPalette::Standard().selectionHalo.rgb();
    const double ox = view.Offset().x(), oy = view.Offset().y(), scale = view.Scale();
    for (int i : regions) {
        if (i == skip || scene.LeftOut(i) || !scene.Bounds(i).Overlaps(shown)) continue;
        const VVector<Vector3>& points = scene.RegionAt(i)->points;
        m_scratch.resize(points.size());
        for (uint32_t p = 0; p < points.size(); ++p)
            m_scratch[p] = QPointF(points[p].x * scale + ox, points[p].z * scale + oy);
        raster.Outline(m_scratch.data(), int(m_scratch.size()), colour);
    }
}
