/*
 * Keeps one picture with the map corners it is placed by, and paints it scaled to a view. Set
 * drops whatever was held before, then checks the placement, the file and the image in turn, so a
 * failure leaves a problem text and no image. Move changes only the corners. Paint turns the
 * corners into widget points and lets ImageFor pick the full image or a reduced copy, made on
 * demand and kept until Clear.
 */
#include "map/mapreference.h"

#include "map/mapviewport.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace {

// A view that shows the image at less than half its size draws a reduced copy instead: the
// smoothing of a scaled drawing looks only at neighbouring pixels.
constexpr double kLeastShare = 0.5;
constexpr int kMinReducedSide = 16;

bool Finite(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

// The differences are tested too, since finite corners such as -1e308 and 1e308 lie further apart
// than a double can hold. A NaN opacity fails both comparisons.
bool MapReferencePlacement::Valid() const {
    return !path.isEmpty() && Finite(topLeft) && Finite(bottomRight) &&
           topLeft.x() != bottomRight.x() && topLeft.y() != bottomRight.y() &&
           std::isfinite(bottomRight.x() - topLeft.x()) &&
           std::isfinite(bottomRight.y() - topLeft.y()) && opacity >= 0 && opacity <= 1;
}

bool MapReference::Set(const MapReferencePlacement& placement) {
    Clear();
    if (!placement.Valid()) {
        m_problem = QStringLiteral(
            "参考图的位置无效：两个角的 x 和 z 都必须不同，不透明度在 0 到 1 之间。");
        return false;
    }
    // Set before the file is touched, so an unreadable image still leaves its placement, which
    // Move can change.
    m_placed = true;
    m_placement = placement;
    if (!QFileInfo(placement.path).isFile()) {
        m_problem = QStringLiteral("找不到参考图 %1。").arg(placement.path);
        return false;
    }
    QImageReader reader(placement.path);
    // Applies the orientation stored in the file, so the corners refer to the upright picture.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image)) {
        m_problem =
            QStringLiteral("无法读入参考图 %1：%2").arg(placement.path, reader.errorString());
        return false;
    }
    m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

void MapReference::Clear() {
    m_placed = false;
    m_placement = MapReferencePlacement();
    m_image = QImage();
    m_reduced.clear();
    m_problem.clear();
}

bool MapReference::Move(const QPointF& topLeft, const QPointF& bottomRight) {
    MapReferencePlacement moved = m_placement;
    moved.topLeft = topLeft;
    moved.bottomRight = bottomRight;
    if (!m_placed || !moved.Valid()) return false;
    m_placement = moved;
    return true;
}

// Linear between the corners: with x from 100 to 300 over 400 pixels, pixel 100 gives 150. Without
// an image the sizes count as 1, which avoids dividing by zero.
QPointF MapReference::ToWorld(const QPointF& pixel) const {
    const QPointF& a = m_placement.topLeft;
    const QPointF& b = m_placement.bottomRight;
    const double w = std::max(1, m_image.width()), h = std::max(1, m_image.height());
    return QPointF(a.x() + pixel.x() / w * (b.x() - a.x()),
                   a.y() + pixel.y() / h * (b.y() - a.y()));
}

QPointF MapReference::ToPixel(const QPointF& world) const {
    const QPointF& a = m_placement.topLeft;
    const QPointF& b = m_placement.bottomRight;
    const double w = std::max(1, m_image.width()), h = std::max(1, m_image.height());
    return QPointF((world.x() - a.x()) / (b.x() - a.x()) * w,
                   (world.y() - a.y()) / (b.y() - a.y()) * h);
}

MapExtent MapReference::Bounds() const {
    if (!Shown()) return MapExtent();
    MapExtent bounds;
    bounds.Add(m_placement.topLeft.x(), m_placement.topLeft.y());
    bounds.Add(m_placement.bottomRight.x(), m_placement.bottomRight.y());
    return bounds;
}

// A share of 0.2 passes the half copy (0.4) and returns the quarter copy (0.8). Halving stops
// before a side falls under the minimum, which also ends the loop for a share of 0.
const QImage& MapReference::ImageFor(double share) const {
    const QImage* image = &m_image;
    for (size_t level = 0; share < kLeastShare; ++level, share *= 2) {
        if (level == m_reduced.size()) {
            if (image->width() / 2 < kMinReducedSide || image->height() / 2 < kMinReducedSide)
                break;
            m_reduced.push_back(image->scaled(image->width() / 2, image->height() / 2,
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        // Taken again after the push, which may have moved the earlier copies.
        image = &m_reduced[level];
    }
    return *image;
}

void MapReference::Paint(QPainter& painter, const QRect& area, const MapViewport& view) const {
    if (!Shown()) return;
    const QPointF a = view.ToWidget(m_placement.topLeft);
    const QPointF b = view.ToWidget(m_placement.bottomRight);
    const QRectF target = QRectF(a, b).normalized();
    if (!target.intersects(QRectF(area))) return;
    const double share = std::abs(b.x() - a.x()) / m_image.width();
    const QImage& image = ImageFor(share);
    painter.save();
    // Clipped before the transform is set, while coordinates are still widget pixels.
    painter.setClipRect(area);
    painter.setOpacity(m_placement.opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, share < 1);
    // Corners given the other way round mirror the image, as the placement says.
    painter.setTransform(QTransform((b.x() - a.x()) / image.width(), 0, 0,
                                    (b.y() - a.y()) / image.height(), a.x(), a.y()));
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
}
