// How the map lies on its widget: `scale` pixels per map unit and the widget position of the
// map's origin, so widget = world * scale + offset (x across, z down). The scale always stays
// finite and within MIN_SCALE..MAX_SCALE and the offset finite, so both directions are defined
// whatever the document holds. Fitting and centring keep a margin free around what they show.
// A plain value without a widget; the map's widget tells it its size.
#pragma once

#include "map/mapextent.h"

#include <QPointF>
#include <QRect>
#include <QSize>

class MapViewport {
public:
    static constexpr double MIN_SCALE = 1e-4; // pixels per map unit
    static constexpr double MAX_SCALE = 1e4;
    static constexpr double PEN_REACH = 3.0; // pixels an outline's pen reaches past its points

    void SetSize(const QSize& size) { m_size = size; }
    QSize Size() const { return m_size; }
    double Scale() const { return m_scale; }
    QPointF Offset() const { return m_offset; }
    // Sets the mapping; a scale outside the limits is brought inside them, and a value that is
    // not finite keeps the one before.
    void Set(double scale, const QPointF& offset);

    QPointF ToWidget(const QPointF& world) const { return world * m_scale + m_offset; }
    QPointF ToWorld(const QPointF& widget) const { return (widget - m_offset) / m_scale; }
    // The part of the map a widget area shows, grown by `reach` pixels on each side (one more
    // to the right and below, where a pixel's area ends).
    MapExtent Visible(const QRect& area, double reach = 0) const;
    // The part of the map whose outlines reach into the view.
    MapExtent Shown() const { return Visible(QRect(QPoint(0, 0), m_size), PEN_REACH); }

    // The whole of `bounds` in view, centred; an empty extent shows the area around the origin.
    void Fit(const MapExtent& bounds);
    // `bounds` centred, zoomed out first when it is larger than the view. False (nothing
    // changes) for an empty extent.
    bool CentreOn(const MapExtent& bounds);
    // `bounds` brought into view as choosing a record shows it: drawn smaller than `minPixels`
    // across, it is zoomed in on and centred until its larger side takes a third of the view's
    // smaller side (at least `minPixels`); larger than the view, zoomed out on as CentreOn
    // does; partly out of view, centred; otherwise the view stays. False (nothing changes) for
    // an empty extent.
    bool Reveal(const MapExtent& bounds, double minPixels);
    void ZoomAbout(const QPointF& widgetPoint, double factor);
    // Moves the map origin to `offset` (or by `pixels`), keeping the scale.
    void PanTo(const QPointF& offset) {
        m_followsFit = false;
        Set(m_scale, offset);
    }
    void PanBy(const QPointF& pixels) { PanTo(m_offset + pixels); }

    // Whether the view follows a fit: a resize fits again until the user zooms or pans.
    bool FollowsFit() const { return m_followsFit; }
    void SetFollowsFit(bool on) { m_followsFit = on; }

private:
    double Margin() const;

    QSize m_size;
    double m_scale = 1.0;
    QPointF m_offset;
    bool m_followsFit = true;
};
