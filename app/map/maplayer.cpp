#include "map/maplayer.h"

#include "map/mapheights.h"
#include "map/mappalette.h"
#include "map/mapscene.h"
#include "map/mapviewport.h"
#include "outlineraster.h"
#include "recordfields.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>

namespace {

constexpr double kGridPixels = 80.0;  // wanted distance of grid lines
constexpr double kMaxGridLines = 200; // per axis; more means the step is lost in rounding
constexpr int kMaxDirty = 16;         // parts of the map; more are drawn whole at no more cost
// Above this many regions in view, or when their fills would cover the view this many times,
// the layer draws bare outlines: smoothed edges and fills cost far more than they show then.
constexpr int kDetailedRegions = 3000;
constexpr double kDetailedCover = 4.0;
constexpr int kLabelledBuildings = 200; // buildings or boxes in view that still get labels
constexpr int kMaxRegionLabels = 2000;  // region names placed around the view, at most
constexpr double kLabelCell = 64;       // pixels, the cells of the taken rectangles
constexpr double kMarkRadius = 4;       // pixels a building's or a box point's mark reaches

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

// `world` grown by the reach of the marks of points, whose marks reach into it.
MapExtent WithMarks(const MapExtent& world, const MapViewport& view) {
    const double reach = (kMarkRadius + 1) / view.Scale();
    return {world.left - reach, world.top - reach, world.right + reach, world.bottom + reach};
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

void MapLayer::RelabelRegion(int index) {
    if (!m_whole && std::find(m_relabel.begin(), m_relabel.end(), index) == m_relabel.end())
        m_relabel.push_back(index);
}

const QImage& MapLayer::Update(const MapViewport& view, const MapScene& scene, int skip,
                               const QFont& font, qreal ratio, const QRect& keepFree) {
    const QSize size = view.Size();
    const QRect rect(QPoint(0, 0), size);
    const QSize pixels = size * ratio;
    if (m_image.size() != pixels) {
        m_image = QImage(pixels, QImage::Format_RGB32);
        m_image.setDevicePixelRatio(ratio);
        m_whole = true;
    }
    if (m_scale != view.Scale()) m_whole = true;
    if (size_t(scene.RegionCount()) != m_regionLabel.size()) m_whole = true;
    // The colours of heights follow the span of every region's height.
    double low = 0, high = 0;
    const bool heights = scene.Display().heights && scene.HeightRange(&low, &high);
    if (heights != m_heights || (heights && (low != m_low || high != m_high))) m_whole = true;
    m_heights = heights;
    m_low = low;
    m_high = high;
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
            // The labels are placed again: what the widget draws over the layer (the legend,
            // the grid's numbers) stayed where it was in the widget while they moved.
            const std::vector<Label> before = std::move(m_labels);
            ChooseLabels(view, scene, font, keepFree);
            PaintMovedLabels(before, view, scene, skip, font);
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
        scene.ForEachIn(view.Shown(), [&](int i, const MapExtent& e) {
            if (scene.Hidden(i)) return;
            ++visible;
            cover += std::min(area, (e.right - e.left) * (e.bottom - e.top) * scale * scale);
        });
        m_detailed = visible <= kDetailedRegions && cover <= kDetailedCover * area;
        ChooseLabels(view, scene, font, keepFree);
        Paint(rect, view, scene, skip, font);
    } else {
        // A region's label lies inside its bounds, which the edit made dirty already.
        for (int index : m_relabel)
            if (index >= 0 && index < scene.RegionCount())
                PlaceRegionLabelAgain(scene, index, font);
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
    m_relabel.clear();
    return m_image;
}

void MapLayer::PaintMovedLabels(const std::vector<Label>& before, const MapViewport& view,
                                const MapScene& scene, int skip, const QFont& font) {
    // Labels where they stand, sorted, so that those placed only before or only now are found
    // in one pass.
    using Place = std::tuple<int, int, qreal, qreal, qreal, qreal>;
    const auto places = [](const std::vector<Label>& labels) {
        std::vector<Place> all;
        all.reserve(labels.size());
        for (const Label& l : labels)
            all.emplace_back(int(l.kind), l.index, l.rect.x(), l.rect.y(), l.rect.width(),
                             l.rect.height());
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::vector<Place> was = places(before), now = places(m_labels);
    std::vector<Place> changed;
    std::set_symmetric_difference(was.begin(), was.end(), now.begin(), now.end(),
                                  std::back_inserter(changed));
    const QRect rect(QPoint(0, 0), view.Size());
    std::vector<QRect> parts;
    for (const auto& [kind, index, x, y, w, h] : changed) {
        // A pixel around the text, which antialiasing may reach.
        const QRect part =
            QRectF(x, y, w, h).translated(view.Offset()).toAlignedRect().adjusted(-1, -1, 1, 1) &
            rect;
        if (!part.isEmpty()) parts.push_back(part);
    }
    if (int(parts.size()) > kMaxDirty) parts.assign(1, rect);
    for (const QRect& part : parts)
        Paint(part, view, scene, skip, font);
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

int MapLayer::Slot(const MapScene& scene, int index) const {
    return m_heights ? MapHeights::Step(scene.Height(index), m_low, m_high)
                     : MapPalette::TypeSlot(scene.Type(index));
}

QColor MapLayer::SlotColour(int slot) const {
    return m_heights ? MapHeights::StepColour(slot) : MapPalette::Standard().types[slot];
}

QColor MapLayer::RegionColour(const MapScene& scene, int index) const {
    return SlotColour(Slot(scene, index));
}

void MapLayer::Paint(const QRect& area, const MapViewport& view, const MapScene& scene, int skip,
                     const QFont& font) {
    const MapPalette& palette = MapPalette::Standard();
    OutlineRaster raster(m_image, area);
    raster.Fill(palette.background.rgb());
    if (scene.Reference().Shown()) {
        QPainter under(&m_image);
        scene.Reference().Paint(under, area, view);
    }
    if (scene.Display().grid) PaintGridLines(raster, area, view);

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
            if (i == skip || scene.Hidden(i)) return;
            const QRgb colour = SlotColour(Slot(scene, i)).rgb();
            QPointF dot;
            if (project(i, b, &dot))
                raster.Outline(m_scratch.data(), int(m_scratch.size()), colour);
            else
                raster.Points(&dot, 1, colour);
        });
    } else {
        // By colour, so that the pen changes once for each colour at most.
        for (std::vector<int>& slot : m_slots)
            slot.clear();
        scene.ForEachIn(world, [&](int i, const MapExtent&) {
            if (i != skip && !scene.Hidden(i)) m_slots[Slot(scene, i)].push_back(i);
        });
        painter.setRenderHint(QPainter::Antialiasing);
        for (int slot = 0; slot < SLOTS; ++slot) {
            if (m_slots[slot].empty()) continue;
            const QColor colour = SlotColour(slot);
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
    if (scene.Display().transports) PaintTransports(painter, world, view, scene);
    if (scene.Display().buildings) PaintBuildings(painter, world, view, scene);
    PaintLabels(painter, area, view, scene, font);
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

std::vector<MapLayer::GridLabel> MapLayer::GridLabels(const MapViewport& view, const QFont& font) {
    const double step = NiceStep(kGridPixels / view.Scale());
    const int width = view.Size().width(), height = view.Size().height();
    const QPointF topLeft = view.ToWorld(QPointF(0, 0));
    const QPointF bottomRight = view.ToWorld(QPointF(width, height));
    const QFontMetrics metrics(font);
    std::vector<GridLabel> labels;
    double first = 0;
    for (int i = 0, n = GridLineCount(topLeft.x(), bottomRight.x(), step, &first); i < n; ++i) {
        const double x = first + i * step;
        const double px = std::round(view.ToWidget(QPointF(x, 0)).x());
        // A label cut by the map's edge would read as another number.
        const QString label = QString::number(x, 'g', 6);
        const int w = metrics.horizontalAdvance(label);
        if (px + 3 + w > width) continue;
        labels.push_back({QRectF(px + 3, 2, w, metrics.height()), label});
    }
    for (int i = 0, n = GridLineCount(topLeft.y(), bottomRight.y(), step, &first); i < n; ++i) {
        const double z = first + i * step;
        const double py = std::round(view.ToWidget(QPointF(0, z)).y());
        if (py - 3 - metrics.ascent() < 0) continue; // cut by the top edge
        const QString label = QString::number(z, 'g', 6);
        labels.push_back({QRectF(3, py - 3 - metrics.ascent(), metrics.horizontalAdvance(label),
                                 metrics.height()),
                          label});
    }
    return labels;
}

void MapLayer::PaintGridLabels(QPainter& painter, const MapViewport& view, const QFont& font) {
    painter.setPen(MapPalette::Standard().gridLabel);
    for (const GridLabel& label : GridLabels(view, font))
        painter.drawText(label.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, label.text);
}

QString MapLayer::BuildingLabel(int index) {
    return QStringLiteral("公会建筑 %1").arg(index);
}

QString MapLayer::TransportLabel(int index) {
    return QStringLiteral("传送框 %1").arg(index);
}

QRectF MapLayer::RegionLabelRect(const MapScene& scene, int index, const QFontMetrics& metrics,
                                 QString* text) const {
    const MapExtent& b = scene.Bounds(index);
    const double w = b.Width() * m_scale, h = b.Height() * m_scale;
    // A name needs at least the room of one character and a little: most regions of a crowded
    // map are passed over before their names are measured.
    if (b.Empty() || h < metrics.height() + 2 || w < metrics.height() + 4) return QRectF();
    *text = ToQString(scene.RegionAt(index)->name);
    const double tw = metrics.horizontalAdvance(*text);
    if (text->isEmpty() || tw + 4 > w) return QRectF();
    const QPointF centre((b.left + b.right) / 2 * m_scale, (b.top + b.bottom) / 2 * m_scale);
    return QRectF(centre.x() - tw / 2, centre.y() - metrics.height() / 2.0, tw, metrics.height());
}

void MapLayer::ChooseLabels(const MapViewport& view, const MapScene& scene, const QFont& font,
                            const QRect& keepFree) {
    m_labels.clear();
    m_regionLabel.assign(size_t(scene.RegionCount()), -1);
    const Region* document = scene.Document();
    // Labels are chosen for the view and a screenful around it, so that a pan keeps them.
    const int width = view.Size().width(), height = view.Size().height();
    const QRect rect(QPoint(0, 0), view.Size());
    const QRectF aroundPixels =
        QRectF(rect.adjusted(-width, -height, width, height)).translated(-view.Offset());
    m_taken.Reset(aroundPixels, kLabelCell);
    if (!document || !m_detailed || !scene.Display().labels) return;
    const MapExtent shown = view.Shown();
    const MapExtent around =
        view.Visible(rect.adjusted(-width, -height, width, height), MapViewport::PEN_REACH);
    const QFontMetrics metrics(font);
    const double scale = view.Scale();
    const auto origin = [scale](const Vector3& p) { return QPointF(p.x * scale, p.z * scale); };
    // What the widget draws over the layer where it stands: the grid's numbers, the legend.
    if (scene.Display().grid)
        for (const GridLabel& label : GridLabels(view, font))
            m_taken.Take(label.rect.translated(-view.Offset()));
    if (!keepFree.isEmpty()) m_taken.Take(QRectF(keepFree).translated(-view.Offset()));
    const QSizeF mark(2 * kMarkRadius, 2 * kMarkRadius);

    // The point records, whose marks are taken first: a label covers no mark.
    struct Point {
        LabelKind kind;
        int index;
        Vector3 at;
    };
    std::vector<Point> points;
    int inView[2] = {0, 0};
    const auto addPoint = [&](LabelKind kind, const Vector3& p) {
        const MapExtent at = MapExtent::At(p.x, p.z);
        if (!IsFinitePoint(p) || !around.Overlaps(at)) return false;
        m_taken.Take(QRectF(origin(p) - QPointF(kMarkRadius, kMarkRadius), mark));
        inView[kind == LabelKind::Building] += shown.Overlaps(at);
        return true;
    };
    if (scene.Display().buildings)
        for (uint32_t i = 0; i < document->guildBuildings.size(); ++i)
            if (addPoint(LabelKind::Building, document->guildBuildings[i]->vectorA))
                points.push_back(
                    {LabelKind::Building, int(i), document->guildBuildings[i]->vectorA});
    if (scene.Display().transports)
        for (uint32_t i = 0; i < document->transportBoxes.size(); ++i) {
            const TransportBox* box = document->transportBoxes[i];
            bool any = false;
            for (const Vector3* p : {&box->vectorA, &box->vectorB, &box->vectorC})
                any |= addPoint(LabelKind::Transport, *p);
            if (any && IsFinitePoint(box->vectorA))
                points.push_back({LabelKind::Transport, int(i), box->vectorA});
        }
    // Buildings before boxes, each in file order.
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        return a.kind == LabelKind::Building && b.kind != LabelKind::Building;
    });
    for (const Point& p : points) {
        if (inView[p.kind == LabelKind::Building] > kLabelledBuildings) continue;
        const QString text =
            p.kind == LabelKind::Building ? BuildingLabel(p.index) : TransportLabel(p.index);
        // A box's label stands below its point, leaving the room above to the names the
        // widget marks the selected box's points with.
        const QPointF at = origin(p.at);
        const double top = p.kind == LabelKind::Building ? at.y() + 4 - metrics.ascent()
                                                         : at.y() + kMarkRadius - 2;
        const QRectF label(at.x() + 6, top, metrics.horizontalAdvance(text), metrics.height());
        const int entry = m_taken.TakeIfFree(label);
        if (entry >= 0) m_labels.push_back({p.kind, p.index, label, text, entry});
    }

    // Region names, the larger regions first.
    std::vector<std::pair<double, int>> regions;
    scene.ForEachIn(around, [&](int i, const MapExtent& b) {
        if (!scene.Hidden(i)) regions.push_back({b.Width() * b.Height(), i});
    });
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    int placed = 0;
    for (const auto& [area, i] : regions) {
        // Sorted by size, the rest are too small once one is smaller than a character.
        if (placed >= kMaxRegionLabels ||
            area * scale * scale < double(metrics.height()) * metrics.height())
            break;
        QString text;
        const QRectF label = RegionLabelRect(scene, i, metrics, &text);
        if (label.isEmpty()) continue;
        const int entry = m_taken.TakeIfFree(label);
        if (entry < 0) continue;
        m_regionLabel[size_t(i)] = int(m_labels.size());
        m_labels.push_back({LabelKind::Region, i, label, text, entry});
        ++placed;
    }
}

void MapLayer::PlaceRegionLabelAgain(const MapScene& scene, int index, const QFont& font) {
    if (size_t(index) >= m_regionLabel.size() || !m_detailed || !scene.Display().labels) return;
    const QFontMetrics metrics(font);
    QString text;
    const QRectF rect =
        scene.Hidden(index) ? QRectF() : RegionLabelRect(scene, index, metrics, &text);
    int& label = m_regionLabel[size_t(index)];
    if (label >= 0) {
        Label& l = m_labels[size_t(label)];
        const bool free = !rect.isEmpty() && m_taken.Free(rect, l.entry);
        l.rect = free ? rect : QRectF();
        l.text = free ? text : QString();
        m_taken.Move(l.entry, l.rect);
    } else if (!rect.isEmpty()) {
        const int entry = m_taken.TakeIfFree(rect);
        if (entry < 0) return;
        label = int(m_labels.size());
        m_labels.push_back({LabelKind::Region, index, rect, text, entry});
    }
}

void MapLayer::PaintTransports(QPainter& painter, const MapExtent& world, const MapViewport& view,
                               const MapScene& scene) const {
    const Region* document = scene.Document();
    if (!document || document->transportBoxes.empty()) return;
    const MapPalette& palette = MapPalette::Standard();
    const MapExtent near = WithMarks(world, view);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const TransportBox* box : document->transportBoxes) {
        QPointF shape[3];
        MapExtent bounds;
        int count = 0;
        for (const Vector3* p : {&box->vectorA, &box->vectorB, &box->vectorC}) {
            if (!IsFinitePoint(*p)) continue;
            shape[count++] = view.ToWidget(QPointF(p->x, p->z));
            bounds.Add(p->x, p->z);
        }
        if (count == 0 || !near.Overlaps(bounds)) continue;
        painter.setPen(QPen(palette.transport, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(shape, count);
        painter.setPen(QPen(palette.transportEdge, 1));
        painter.setBrush(palette.transport);
        for (int i = 0; i < count; ++i)
            painter.drawEllipse(shape[i], kMarkRadius - 0.5, kMarkRadius - 0.5);
    }
    painter.restore();
}

void MapLayer::PaintBuildings(QPainter& painter, const MapExtent& world, const MapViewport& view,
                              const MapScene& scene) const {
    const Region* document = scene.Document();
    if (!document || document->guildBuildings.empty()) return;
    const MapPalette& palette = MapPalette::Standard();
    const MapExtent near = WithMarks(world, view);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(palette.buildingEdge, 1));
    painter.setBrush(palette.building);
    for (const GuildBuilding* building : document->guildBuildings) {
        const Vector3& p = building->vectorA;
        if (!IsFinitePoint(p) || !near.Overlaps(MapExtent::At(p.x, p.z))) continue;
        const QPointF at = view.ToWidget(QPointF(p.x, p.z));
        painter.drawRect(QRectF(at - QPointF(3.5, 3.5), QSizeF(7, 7)));
    }
    painter.restore();
}

void MapLayer::PaintLabels(QPainter& painter, const QRect& area, const MapViewport& view,
                           const MapScene& scene, const QFont& font) const {
    if (m_labels.empty() || !scene.Display().labels) return;
    const MapPalette& palette = MapPalette::Standard();
    painter.save();
    painter.setFont(font);
    const QRectF clip(area);
    const QColor* pens[] = {&palette.regionLabel, &palette.transportLabel, &palette.buildingLabel};
    for (const Label& label : m_labels) {
        const QRectF at = label.rect.translated(view.Offset());
        if (label.rect.isEmpty() || !at.intersects(clip)) continue;
        painter.setPen(*pens[int(label.kind)]);
        painter.drawText(at, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, label.text);
    }
    painter.restore();
}
