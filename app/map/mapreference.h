// A picture under the map's outlines, such as the game's overview map (PNG or JPEG): placed by
// the map points (x, z) of its image's top-left and bottom-right corners, and drawn with an
// opacity over the ground. A placement whose image cannot be read keeps its values (so they are
// not lost) and draws nothing; Problem() says why. Reduced copies of a large image are made on
// first use for views that show it small. Owns its image; user-interface thread only.
#pragma once

#include "map/mapextent.h"

#include <QImage>
#include <QPointF>
#include <QString>

#include <vector>

class MapViewport;
class QPainter;
class QRect;

struct MapReferencePlacement {
    QString path;         // the image file
    QPointF topLeft;      // map (x, z) of the image's top-left corner
    QPointF bottomRight;  // and of its bottom-right corner
    double opacity = 0.5; // 0..1

    // Finite corners apart on both axes, an opacity in 0..1 and a path.
    bool Valid() const;
    bool operator==(const MapReferencePlacement&) const = default;
};

class MapReference {
public:
    // Reads the placement's image (none: clears). False, with Problem() set, when the placement
    // is not valid or its image cannot be read; a valid placement is kept either way.
    bool Set(const MapReferencePlacement& placement);
    void Clear();
    // Moves the placed picture's corners, its image kept; false (nothing changes) for corners
    // that do not make a valid placement or without a placement.
    bool Move(const QPointF& topLeft, const QPointF& bottomRight);
    bool Placed() const { return m_placed; }
    bool Shown() const { return m_placed && !m_image.isNull(); }
    const MapReferencePlacement& Placement() const { return m_placement; }
    const QString& Problem() const { return m_problem; }
    QSize ImageSize() const { return m_image.size(); }

    // The map point of an image position in pixels (the top-left corner is 0, 0; a pixel's
    // centre is at +0.5), and back.
    QPointF ToWorld(const QPointF& pixel) const;
    QPointF ToPixel(const QPointF& world) const;
    // The part of the map the image covers; empty unless it is shown.
    MapExtent Bounds() const;

    // Draws the part of the image under widget area `area` of `view`.
    void Paint(QPainter& painter, const QRect& area, const MapViewport& view) const;

private:
    const QImage& ImageFor(double pixelsPerImagePixel) const;

    bool m_placed = false;
    MapReferencePlacement m_placement;
    QImage m_image;
    mutable std::vector<QImage> m_reduced; // each half the one before
    QString m_problem;
};
