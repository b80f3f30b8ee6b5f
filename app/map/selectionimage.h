// The regions selected with the selected one, drawn once as bare outlines into a transparent
// image of the view they were drawn for, for selections too large to outline one by one at
// every frame: a frame then costs one blit, also while a drag moves, turns or scales them (the
// image drawn through the drag's transform, so that regions outside the view at its start stay
// out of it). The image is drawn again when the selection, the document or the view changes.
// It reads the scene and the view it is given. User-interface thread only.
#pragma once

#include <QImage>
#include <QPointF>
#include <QTransform>
#include <QVector>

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
    void Draw(const MapViewport& view, const MapScene& scene, const QVector<int>& regions, int skip,
              qreal ratio);

    QImage m_image;
    bool m_valid = false;
    quint64 m_version = 0; // what the image shows
    double m_scale = 0;
    QPointF m_offset;
    std::vector<QPointF> m_scratch; // widget points of one outline
};
