// The map's drawn layer, kept as an image between repaints: the ground, the reference picture,
// the grid, the regions of the shown types but the selection (coloured by type or height), the
// transport boxes, the guild buildings and their labels, which are placed on a full redraw and
// on a pan for the view and a screenful around it where they overlap no mark or label placed
// before them (buildings, boxes, then regions larger first, a name only inside its region). A pan
// moves the pixels and redraws only where labels came or went, an edit redraws what it touched;
// crowded views get bare outlines and no labels.
#pragma once

#include "map/mapextent.h"
#include "map/mapheights.h"
#include "map/maplabelgrid.h"
#include "map/mappalette.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QString>

#include <algorithm>
#include <vector>

class MapScene;
class MapViewport;
class OutlineRaster;
class QPainter;

class MapLayer {
public:
    enum class LabelKind { Region, Transport, Building };
    struct Label {
        LabelKind kind;
        int index;   // of the record
        QRectF rect; // in pixels from the map's origin: the widget's rectangle less the offset
        QString text;
        int entry; // in the grid of taken rectangles
    };

    void Invalidate();                      // all of it
    void Invalidate(const MapExtent& area); // what covers this part of the map
    // Region `index` changed its points or name: its label is placed again at the next Update.
    void RelabelRegion(int index);
    // Brings the image up to date for `view` of `scene`, leaving out region `skip` (-1: none),
    // and returns it. `ratio` is the widget's device pixel ratio; labels placed now keep clear
    // of `keepFree` (widget pixels, the legend) and of the grid's numbers.
    const QImage& Update(const MapViewport& view, const MapScene& scene, int skip,
                         const QFont& font, qreal ratio, const QRect& keepFree = QRect());

    // The labels the layer shows, as placed at its last Update; one whose rectangle is empty
    // was dropped after an edit left it no room.
    const std::vector<Label>& Labels() const { return m_labels; }
    // The colour region `index` is drawn in.
    QColor RegionColour(const MapScene& scene, int index) const;

    // The grid's numbers along the top and left edges, over the widget's whole area: where
    // each stands (widget pixels) and what it says.
    struct GridLabel {
        QRectF rect;
        QString text;
    };
    static std::vector<GridLabel> GridLabels(const MapViewport& view, const QFont& font);
    static void PaintGridLabels(QPainter& painter, const MapViewport& view, const QFont& font);
    // The labels of a guild building and of a transport box.
    static QString BuildingLabel(int index);
    static QString TransportLabel(int index);

private:
    static constexpr int SLOTS = std::max(MapPalette::TYPE_COLOURS, MapHeights::STEPS);

    void Scroll(int dx, int dy);
    void Paint(const QRect& area, const MapViewport& view, const MapScene& scene, int skip,
               const QFont& font);
    void PaintGridLines(OutlineRaster& raster, const QRect& area, const MapViewport& view) const;
    int Slot(const MapScene& scene, int index) const;
    QColor SlotColour(int slot) const;
    void ChooseLabels(const MapViewport& view, const MapScene& scene, const QFont& font,
                      const QRect& keepFree);
    // Where the name of region `index` goes; empty when it has none or does not fit in it.
    QRectF RegionLabelRect(const MapScene& scene, int index, const QFontMetrics& metrics,
                           QString* text) const;
    void PlaceRegionLabelAgain(const MapScene& scene, int index, const QFont& font);
    // After a pan placed the labels again: redraws where a label of `before` left or a new
    // one came, the view's part of it.
    void PaintMovedLabels(const std::vector<Label>& before, const MapViewport& view,
                          const MapScene& scene, int skip, const QFont& font);
    void PaintTransports(QPainter& painter, const MapExtent& world, const MapViewport& view,
                         const MapScene& scene) const;
    void PaintBuildings(QPainter& painter, const MapExtent& world, const MapViewport& view,
                        const MapScene& scene) const;
    void PaintLabels(QPainter& painter, const QRect& area, const MapViewport& view,
                     const MapScene& scene, const QFont& font) const;

    QImage m_image;
    double m_scale = 0; // the view the image shows
    QPointF m_offset;
    bool m_whole = true;            // the whole image needs drawing
    std::vector<MapExtent> m_dirty; // else these parts of the map
    bool m_detailed = true;         // fills, smooth edges and labels, for maps of few regions
    bool m_heights = false;         // the image shows heights over the span below
    double m_low = 0, m_high = 0;
    std::vector<Label> m_labels;
    MapLabelGrid m_taken;            // the labels' and marks' rectangles, as the labels' rect
    std::vector<int> m_regionLabel;  // each region's label, -1 for none
    std::vector<int> m_relabel;      // regions whose labels are placed again
    std::vector<int> m_slots[SLOTS]; // visible regions by colour while painting
    std::vector<QPointF> m_scratch;  // widget points of one outline while painting
};
