// The regions selected with the selected one, drawn once as bare outlines into a transparent
// image of the view they were drawn for, for selections too large to outline one by one at
// every frame: a frame then costs one blit, also while a drag moves them as long as the moved
// image still holds every part of them the view shows. A drag that turns or scales them, or
// moves parts from outside the view into it, has them drawn moved at each frame instead (those
// whose moved bounds meet the view), so that every one shows where it lands, in lines of one
// pixel. The image is drawn again when the selection, the document or the view changes. It
// reads the scene and the view it is given. User-interface thread only.
#pragma once

#include "map/mapextent.h"

#include <QImage>
#include <QPointF>
#include <QTransform>
#include <QVector>

#include <vector>

class MapScene;
class MapViewport;
class QPainter;

class SelectionImage {
public:
    void Invalidate() { m_valid = false; } // after the document changed
    // Draws `regions` but `skip`, the selection numbered `version`, as the view shows them,
    // through `preview` (map x, z) when a drag transforms them.
    void Paint(QPainter& painter, const MapViewport& view, const MapScene& scene,
               const QVector<int>& regions, int skip, quint64 version, qreal ratio,
               const QTransform* preview);

private:
    // Into `image`: the outlines through `preview` (none: as they are) whose bounds so moved
    // meet the view.
    void Draw(QImage& image, const MapViewport& view, const MapScene& scene,
              const QVector<int>& regions, int skip, qreal ratio, const QTransform* preview);
    // Whether the image moved by `preview` holds every part of the moved selection in view.
    bool Holds(const MapViewport& view, const QTransform& preview) const;

    QImage m_image;
    QImage m_moved; // a frame of a drag the image does not hold
    bool m_valid = false;
    quint64 m_version = 0; // what the image shows
    double m_scale = 0;
    QPointF m_offset;
    MapExtent m_bounds;             // of all the regions the image is for, in view or not
    std::vector<QPointF> m_scratch; // widget points of one outline
};
