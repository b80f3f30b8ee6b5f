// One-pixel drawing straight into a 32-bit image, for the map's many plain outlines: a fill of
// the clip, points, lines and polylines in opaque colours. A line is stepped from its own ends
// and only its pixels inside the clip are written, so drawing part of an image gives exactly
// the pixels drawing all of it gives; coordinates far outside the image are cut first. It
// costs a fraction of QPainter's cosmetic lines, whose every pixel goes through a blend call.
// The image must stay alive and undetached while the raster draws; one thread per image.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRgb>

#include <cstdint>

class OutlineRaster {
public:
    // Draws into `image` (Format_RGB32 or Format_ARGB32_Premultiplied), within `clip` given in
    // the image's logical pixels, which its device pixel ratio scales.
    OutlineRaster(QImage& image, const QRect& clip);

    void Fill(QRgb colour); // the whole clip
    void Line(const QPointF& from, const QPointF& to, QRgb colour);
    // The closed outline through `count` points (the last joins the first).
    void Outline(const QPointF* points, int count, QRgb colour);
    void Points(const QPointF* points, int count, QRgb colour);

private:
    void Segment(double x0, double y0, double x1, double y1, uint32_t pixel);

    uint32_t* m_bits;
    int64_t m_stride; // pixels per row
    double m_ratio;
    int m_left, m_top, m_right, m_bottom; // the clip in device pixels, inclusive
    double m_guard[4]; // lines are cut to this box first: left, top, right, bottom
};
