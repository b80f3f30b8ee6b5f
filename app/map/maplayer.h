// The map's drawn layer: background, grid lines, every region but one (the selection, drawn
// on top by the widget), the guild buildings and their labels, kept as an image between
// repaints. A change of scale or size redraws it whole, a pan by whole pixels moves its pixels
// and draws what comes into view, an edit redraws only the parts of the map it touched. Above
// a few thousand regions in view the layer draws bare one-pixel outlines instead of smoothed
// filled ones. Also the grid's labels, which the widget draws over the layer. The layer owns
// its image; it reads the scene and the view it is given. User-interface thread only.
#pragma once

#include "map/mapextent.h"
#include "map/mappalette.h"

#include <QFont>
#include <QImage>
#include <QPointF>

#include <vector>

class MapScene;
class MapViewport;
class OutlineRaster;
class QPainter;

class MapLayer {
public:
    void Invalidate();                      // all of it
    void Invalidate(const MapExtent& area); // what covers this part of the map
    // Brings the image up to date for `view` of `scene`, leaving out region `skip` (-1: none),
    // and returns it. `ratio` is the widget's device pixel ratio.
    const QImage& Update(const MapViewport& view, const MapScene& scene, int skip,
                         const QFont& font, qreal ratio);

    // The grid's numbers along the top and left edges, over the widget's whole area.
    static void PaintGridLabels(QPainter& painter, const MapViewport& view, const QFont& font);
    // The label of a guild building.
    static QString BuildingLabel(int index);

private:
    void Scroll(int dx, int dy);
    void Paint(const QRect& area, const MapViewport& view, const MapScene& scene, int skip,
               const QFont& font);
    void PaintGridLines(OutlineRaster& raster, const QRect& area, const MapViewport& view) const;
    void ChooseBuildingLabels(const MapViewport& view, const MapScene& scene, const QFont& font);
    void PaintBuildings(QPainter& painter, const MapExtent& world, const MapViewport& view,
                        const MapScene& scene, const QFont& font) const;

    QImage m_image;
    double m_scale = 0; // the view the image shows
    QPointF m_offset;
    bool m_whole = true;            // the whole image needs drawing
    std::vector<MapExtent> m_dirty; // else these parts of the map
    bool m_detailed = true;         // fills and smooth edges, for maps that show few regions
    std::vector<bool> m_labelled;   // the buildings whose labels the layer shows
    std::vector<int> m_slots[MapPalette::TYPE_COLOURS]; // visible regions by colour while painting
    std::vector<QPointF> m_scratch; // widget points of one outline while painting
};
