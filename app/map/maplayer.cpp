#include "map/maplayer.h"

#include "map/mappalette.h"
#include "map/mapscene.h"
#include "map/mapviewport.h"
#include "outlineraster.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kGridPixels = 80.0;  // wanted distance of grid lines
constexpr double kMaxGridLines = 200; // per axis; more means the step is lost in rounding
constexpr int kMaxDirty = 16;         // parts of the map; more are drawn whole at no more cost
// Above this many regions in view, or when their fills would cover the view this many times,
// the layer draws bare outlines: smoothed edges and fills cost far more than they show then.
constexpr int kDetailedRegions = 3000;
constexpr double kDetailedCover = 4.0;
constexpr int kLabelledBuildings = 200; // buildings in view that still get their labels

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

} // namespace

void MapLayer::Invalidate() {
    m_whole = true;
    m_dirty.clear();
}

void MapLayer::Invalidate(const MapExtent& area) {
    if (area.Empty() || m_whole) return;
    if (int(m_dirty.size()) >= kMaxDirty) {
        Invalidate();
        return;
    }
    m_dirty.push_back(area);
}

const QImage& MapLayer::Update(const MapViewport& view, const MapScene& scene, int skip,
                               const QFont& font, qreal ratio) {
    const QSize size = view.Size();
    const QRect rect(QPoint(0, 0), size);
    const QSize pixels = size * ratio;
    if (m_image.size() != pixels) {
        m_image = QImage(pixels, QImage::Format_RGB32);
        m_image.setDevicePixelRatio(ratio);
        m_whole = true;
    }
    if (m_scale != view.Scale()) m_whole = true;
    if (!m_whole && m_offset != view.Offset()) {
        // A pan by whole pixels moves what is drawn; any other change draws everything.
        const QPointF moved = (view.Offset() - m_offset) * ratio;
        const int dx = int(std::lround(moved.x())), dy = int(std::lround(moved.y()));
        if (std::abs(moved.x() - dx) > 1e-6 || std::abs(moved.y() - dy) > 1e-6 ||
            std::abs(dx) >= pixels.width() || std::abs(dy) >= pixels.height() || ratio != 1.0) {
            m_whole = true;
        } else {
            Scroll(dx, dy);
            m_offset = view.Offset();
            if (dx > 0) Paint(QRect(0, 0, dx, size.height()), view, scene, skip, font);
            if (dx < 0)
                Paint(QRect(size.width() + dx, 0, -dx, size.height()), view, scene, skip, font);
            if (dy > 0) Paint(QRect(0, 0, size.width(), dy), view, scene, skip, font);
            if (dy < 0)
                Paint(QRect(0, size.height() + dy, size.width(), -dy), view, scene, skip, font);
        }
    }
    m_scale = view.Scale();
    m_offset = view.Offset();
    if (m_whole) {
        int visible = 0;
        double cover = 0; // pixels the visible regions' bounds cover, each at most the view
        const double area = double(size.width()) * size.height();
        const double scale = view.Scale();
        scene.ForEachIn(view.Shown(), [&](int, const MapExtent& e) {
            ++visible;
            cover += std::min(area, (e.right - e.left) * (e.bottom - e.top) * scale * scale);
        });
        m_detailed = visible <= kDetailedRegions && cover <= kDetailedCover * area;
        ChooseBuildingLabels(view, scene, font);
        Paint(rect, view, scene, skip, font);
    } else {
        for (const MapExtent& e : m_dirty) {
            const QPointF a = view.ToWidget(QPointF(e.left, e.top));
            const QPointF b = view.ToWidget(QPointF(e.right, e.bottom));
            const int reach = int(MapViewport::PEN_REACH) + 1;
            const QRect part = QRectF(a, b).toAlignedRect().adjusted(-reach, -reach, reach, reach);
            if (part.intersects(rect)) Paint(part & rect, view, scene, skip, font);
        }
    }
    m_whole = false;
    m_dirty.clear();
    return m_image;
}

void MapLayer::Scroll(int dx, int dy) {
    const int w = m_image.width(), h = m_image.height();
    const int rowBytes = (w - std::abs(dx)) * 4;
    const int from = dy > 0 ? h - 1 - dy : -dy; // rows move away from the side they go to
    const int step = dy > 0 ? -1 : 1;
    for (int n = 0, y = from; n < h - std::abs(dy); ++n, y += step) {
        const uchar* source = m_image.constScanLine(y) + 4 * std::max(0, -dx);
        uchar* target = m_image.scanLine(y + dy) + 4 * std::max(0, dx);
        std::memmove(target, source, size_t(rowBytes));
    }
}

void MapLayer::Paint(const QRect& area, const MapViewport& view, const MapScene& scene, int skip,
                     const QFont& font) {
    const MapPalette& palette = MapPalette::Standard();
    OutlineRaster raster(m_image, area);
    raster.Fill(palette.background.rgb());
    PaintGridLines(raster, area, view);

    const MapExtent world = view.Visible(area, MapViewport::PEN_REACH);
    const Region* document = scene.Document();
    const double ox = view.Offset().x(), oy = view.Offset().y(), scale = view.Scale();
    // The outline's points in widget pixels; false for one smaller than a pixel, whose
    // position goes into *dot instead.
    auto project = [&](int i, const MapExtent& b, QPointF* dot) {
        if ((b.right - b.left) * scale < 1 && (b.bottom - b.top) * scale < 1) {
            *dot = QPointF(b.left * scale + ox, b.top * scale + oy);
            return false;
        }
        const VVector<Vector3>& points = document->allRegions[uint32_t(i)]->points;
        m_scratch.resize(points.size());
        for (uint32_t p = 0; p < points.size(); ++p)
            m_scratch[p] = QPointF(points[p].x * scale + ox, points[p].z * scale + oy);
        return true;
    };
    QPainter painter(&m_image);
    painter.setClipRect(area);
    if (!m_detailed) {
        // Top to bottom, so that the pixels being written stay in a band of the image.
        scene.ForEachIn(world, [&](int i, const MapExtent& b) {
            if (i == skip) return;
            const QRgb colour = palette.TypeColour(scene.Type(i)).rgb();
            QPointF dot;
            if (project(i, b, &dot))
                raster.Outline(m_scratch.data(), int(m_scratch.size()), colour);
            else
                raster.Points(&dot, 1, colour);
        });
    } else {
        // By colour, so that the pen changes ten times at most.
        for (std::vector<int>& slot : m_slots)
            slot.clear();
        scene.ForEachIn(world, [&](int i, const MapExtent&) {
            if (i != skip) m_slots[MapPalette::TypeSlot(scene.Type(i))].push_back(i);
        });
        painter.setRenderHint(QPainter::Antialiasing);
        for (int slot = 0; slot < MapPalette::TYPE_COLOURS; ++slot) {
            const QColor& colour = palette.types[slot];
            painter.setPen(QPen(colour, 1.5));
            painter.setBrush(MapPalette::Fill(colour, palette.layerFillAlpha));
            for (int i : m_slots[slot]) {
                QPointF dot;
                if (project(i, scene.Bounds(i), &dot))
                    painter.drawPolygon(m_scratch.data(), int(m_scratch.size()));
                else
                    painter.drawPoint(dot);
            }
        }
    }
    PaintBuildings(painter, world, view, scene, font);
}

void MapLayer::PaintGridLines(OutlineRaster& raster, const QRect& area,
                              const MapViewport& view) const {
    const MapPalette& palette = MapPalette::Standard();
    const double step = NiceStep(kGridPixels / view.Scale());
    const QPointF topLeft = view.ToWorld(QPointF(area.topLeft()));
    const QPointF bottomRight = view.ToWorld(QPointF(area.bottomRight()) + QPointF(1, 1));
    const QRgb line = palette.gridLine.rgb();
    const QRgb axis = palette.gridAxis.rgb();
    const int width = view.Size().width(), height = view.Size().height();
    double first = 0;
    for (int i = 0, n = GridLineCount(topLeft.x(), bottomRight.x(), step, &first); i < n; ++i) {
        const double x = first + i * step;
        const double px = std::round(view.ToWidget(QPointF(x, 0)).x());
        raster.Line(QPointF(px, 0), QPointF(px, height - 1), std::abs(x) < step / 2 ? axis : line);
    }
    for (int i = 0, n = GridLineCount(topLeft.y(), bottomRight.y(), step, &first); i < n; ++i) {
        const double z = first + i * step;
        const double py = std::round(view.ToWidget(QPointF(0, z)).y());
        raster.Line(QPointF(0, py), QPointF(width - 1, py), std::abs(z) < step / 2 ? axis : line);
    }
}

void MapLayer::PaintGridLabels(QPainter& painter, const MapViewport& view, const QFont& font) {
    const double step = NiceStep(kGridPixels / view.Scale());
    const int width = view.Size().width(), height = view.Size().height();
    const QPointF topLeft = view.ToWorld(QPointF(0, 0));
    const QPointF bottomRight = view.ToWorld(QPointF(width, height));
    const QFontMetrics metrics(font);
    painter.setPen(MapPalette::Standard().gridLabel);
    double first = 0;
    for (int i = 0, n = GridLineCount(topLeft.x(), bottomRight.x(), step, &first); i < n; ++i) {
        const double x = first + i * step;
        const double px = std::round(view.ToWidget(QPointF(x, 0)).x());
        // A label cut by the map's edge would read as another number.
        const QString label = QString::number(x, 'g', 6);
        if (px + 3 + metrics.horizontalAdvance(label) > width) continue;
        painter.drawText(QPointF(px + 3, metrics.ascent() + 2), label);
    }
    for (int i = 0, n = GridLineCount(topLeft.y(), bottomRight.y(), step, &first); i < n; ++i) {
        const double z = first + i * step;
        const double py = std::round(view.ToWidget(QPointF(0, z)).y());
        if (py - 3 - metrics.ascent() < 0) continue; // cut by the top edge
        painter.drawText(QPointF(3, py - 3), QString::number(z, 'g', 6));
    }
}

QString MapLayer::BuildingLabel(int index) {
    return QStringLiteral("公会建筑 %1").arg(index);
}

void MapLayer::ChooseBuildingLabels(const MapViewport& view, const MapScene& scene,
                                    const QFont& font) {
    const Region* document = scene.Document();
    const uint32_t count = document ? document->guildBuildings.size() : 0;
    m_labelled.assign(count, false);
    if (!m_detailed || count == 0) return;
    // Labels are chosen for the view and a screenful around it, so that a pan keeps them; in
    // file order, each where it covers no label or mark chosen before it.
    const int width = view.Size().width(), height = view.Size().height();
    const QRect rect(QPoint(0, 0), view.Size());
    const MapExtent shown = view.Shown();
    const MapExtent around =
        view.Visible(rect.adjusted(-width, -height, width, height), MapViewport::PEN_REACH);
    std::vector<uint32_t> near;
    int inView = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3& p = document->guildBuildings[i]->vectorA;
        const MapExtent at = MapExtent::At(p.x, p.z);
        if (!IsFinitePoint(p) || !around.Overlaps(at)) continue;
        near.push_back(i);
        inView += shown.Overlaps(at);
    }
    if (inView > kLabelledBuildings) return;
    const QFontMetrics metrics(font);
    std::vector<QRectF> taken;
    for (uint32_t i : near) {
        const Vector3& p = document->guildBuildings[i]->vectorA;
        const QPointF at = view.ToWidget(QPointF(p.x, p.z));
        const QRectF label(at.x() + 6, at.y() + 4 - metrics.ascent(),
                           metrics.horizontalAdvance(BuildingLabel(int(i))), metrics.height());
        const bool free = std::none_of(taken.begin(), taken.end(),
                                       [&](const QRectF& r) { return r.intersects(label); });
        taken.push_back(QRectF(at - QPointF(4, 4), QSizeF(8, 8)));
        if (free) {
            taken.push_back(label);
            m_labelled[i] = true;
        }
    }
}

void MapLayer::PaintBuildings(QPainter& painter, const MapExtent& world, const MapViewport& view,
                              const MapScene& scene, const QFont& font) const {
    const Region* document = scene.Document();
    if (!document || document->guildBuildings.empty()) return;
    const MapPalette& palette = MapPalette::Standard();
    // A label reaches right of its mark; a mark whose label could show is drawn too.
    const QFontMetrics metrics(font);
    const double reach =
        (metrics.horizontalAdvance(QStringLiteral("公会建筑 00000")) + 12) / view.Scale();
    const MapExtent near{world.left - reach, world.top - reach, world.right, world.bottom + reach};
    std::vector<int> shown;
    for (uint32_t i = 0; i < document->guildBuildings.size(); ++i) {
        const Vector3& p = document->guildBuildings[i]->vectorA;
        if (IsFinitePoint(p) && near.Overlaps(MapExtent::At(p.x, p.z))) shown.push_back(int(i));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(palette.buildingEdge, 1));
    painter.setBrush(palette.building);
    for (int i : shown) {
        const Vector3& p = document->guildBuildings[uint32_t(i)]->vectorA;
        const QPointF at = view.ToWidget(QPointF(p.x, p.z));
        painter.drawRect(QRectF(at - QPointF(3.5, 3.5), QSizeF(7, 7)));
    }
    painter.setPen(palette.buildingLabel);
    for (int i : shown) {
        if (size_t(i) >= m_labelled.size() || !m_labelled[size_t(i)]) continue;
        const Vector3& p = document->guildBuildings[uint32_t(i)]->vectorA;
        painter.drawText(view.ToWidget(QPointF(p.x, p.z)) + QPointF(6, 4), BuildingLabel(i));
    }
    painter.restore();
}
