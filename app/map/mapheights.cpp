/*
 * Colours heights in two stages: Step turns a height into a whole step and StepColour turns that
 * step into a blend of two neighbouring stops. PaintLegend draws its bar from the same steps, so
 * bar and map agree. LegendRect reserves the room that PaintLegend fills, so their margins must
 * change together. HeightAt stands apart and reads only a region's points.
 */
#include "map/mapheights.h"

#include "map/mappalette.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The ramp's stops, low to high, from dark blue through green to yellow: it reads in order
// without a legend and stays apart from the type colours' reds and oranges.
const QColor kStops[] = {QColor(0x44, 0x01, 0x54), QColor(0x3b, 0x52, 0x8b),
                         QColor(0x21, 0x91, 0x8c), QColor(0x5e, 0xc9, 0x62),
                         QColor(0xfd, 0xe7, 0x25)};
constexpr int kBarWidth = 14;
constexpr int kBarHeight = 8 * MapHeights::STEPS; // pixels, each step 8

QString Number(double value) {
    return QString::number(value, 'f', 1);
}

} // namespace

namespace MapHeights {

int Step(double y, double low, double high) {
    // Written as !(high > low) so that a NaN bound also lands here, before the division.
    if (!(high > low) || !std::isfinite(y) || !std::isfinite(high - low)) return STEPS / 2;
    const double at = (y - low) / (high - low) * STEPS;
    // With low 0 and high 32, y = 10 gives 5; y = 32 gives 16, which the clamp brings back to 15.
    return std::clamp(int(std::floor(at)), 0, STEPS - 1);
}

QColor StepColour(int step) {
    const double at =
        double(std::clamp(step, 0, STEPS - 1)) / (STEPS - 1) * double(std::size(kStops) - 1);
    // Stopping at the last but one stop keeps from + 1 inside the array: step 15 gives at = 4, so
    // from = 3 and t = 1, the last stop itself. Step 5 gives at = 1.33, a third of the way from
    // the second stop to the third.
    const int from = std::min(int(at), int(std::size(kStops)) - 2);
    const double t = at - from;
    const QColor& a = kStops[from];
    const QColor& b = kStops[from + 1];
    return QColor(int(std::lround(a.red() + (b.red() - a.red()) * t)),
                  int(std::lround(a.green() + (b.green() - a.green()) * t)),
                  int(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
}

bool HeightAt(const Region& region, double x, double z, double* y) {
    double weights = 0, sum = 0;
    for (const Vector3& p : region.points) {
        if (!IsFinitePoint(p)) return false;
        const double d2 = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
        // On the point itself the weight would be a division by zero.
        if (d2 == 0) {
            *y = p.y;
            return true;
        }
        const double w = 1 / d2; // the power 2: the weight falls with the squared distance
        weights += w;
        sum += w * p.y;
    }
    // Weights stay 0 without points; a weight that overflowed makes the quotient not finite. *y is
    // then left untouched. Points at distances 1 and 2 with y 10 and 20 weigh 1 and 0.25, giving
    // 15 / 1.25 = 12.
    if (!(weights > 0) || !std::isfinite(sum / weights)) return false;
    *y = sum / weights;
    return true;
}

QRect LegendRect(const QSize& size, const QFont& font) {
    const QFontMetrics metrics(font);
    const int text = metrics.horizontalAdvance(QStringLiteral("y -00000.0"));
    const int w = 8 + kBarWidth + 6 + text + 8;
    // The half text height below the bar holds the lower half of the lowest number, which is
    // centred on the bar's end.
    const int h = metrics.height() + 4 + kBarHeight + metrics.height() / 2 + 8;
    if (w > size.width() / 2 || h > size.height() / 2) return QRect();
    return QRect(size.width() - w - 8, 8, w, h);
}

void PaintLegend(QPainter& painter, const QRect& box, double low, double high, const QFont& font) {
    const MapPalette& palette = MapPalette::Standard();
    const QFontMetrics metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(palette.legendEdge);
    painter.setBrush(palette.legendBox);
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(palette.legendText);
    painter.drawText(QRect(box.left() + 8, box.top() + 4, box.width() - 16, metrics.height()),
                     Qt::AlignVCenter, QStringLiteral("高度 y"));
    // High at the top, as on a height bar.
    const int top = box.top() + 4 + metrics.height() + 4;
    const int left = box.left() + 8;
    painter.setPen(Qt::NoPen);
    for (int step = 0; step < STEPS; ++step) {
        painter.setBrush(StepColour(STEPS - 1 - step));
        painter.drawRect(
            QRect(left, top + step * (kBarHeight / STEPS), kBarWidth, kBarHeight / STEPS));
    }
    painter.setPen(palette.legendText);
    const bool span = high > low;
    const double marks[] = {high, (low + high) / 2, low};
    for (int i = 0; i < (span ? 3 : 1); ++i) {
        // Three marks fall at 0, 64 and 128 pixels down the bar; a single value stands at its
        // middle, near the middle step's colour.
        const int y = span ? top + i * kBarHeight / 2 : top + kBarHeight / 2;
        // The point given is the text's baseline, so half the ascent lowers the digits to centre
        // on the mark.
        painter.drawText(QPointF(left + kBarWidth + 6, y + metrics.ascent() / 2.0),
                         Number(span ? marks[i] : low));
    }
    painter.restore();
}

} // namespace MapHeights
