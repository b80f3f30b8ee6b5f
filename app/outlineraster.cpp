#include "outlineraster.h"

#include <algorithm>
#include <cmath>

namespace {

// How far beyond the image a line is kept before it is cut: enough that every cut end lies far
// outside any clip, and small enough that the stepping stays in 64-bit integers.
constexpr double kGuard = 1 << 16;

// The coordinate at t along a to b, taken from the nearer end: far ends would cancel out.
double At(double a, double b, double t) {
    return t < 0.5 ? a + t * (b - a) : b - (1 - t) * (b - a);
}

// Cuts the line to the box (Liang-Barsky); false when none of it lies inside. A cut end lies
// exactly on the side that cut it.
bool CutToBox(double& x0, double& y0, double& x1, double& y1, const double box[4]) {
    double t0 = 0, t1 = 1;
    int side0 = -1, side1 = -1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - box[0], box[2] - x0, y0 - box[1], box[3] - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0 && t > t0) {
            t0 = t;
            side0 = i;
        } else if (p[i] > 0 && t < t1) {
            t1 = t;
            side1 = i;
        }
        if (t0 > t1) return false;
    }
    // The sides: 0 left, 1 right, 2 top, 3 bottom, as box[] holds them at 0, 2, 1, 3.
    const int boxIndex[4] = {0, 2, 1, 3};
    const double ax = x0, ay = y0, bx = x1, by = y1;
    if (side0 >= 0) {
        x0 = side0 < 2 ? box[boxIndex[side0]] : At(ax, bx, t0);
        y0 = side0 >= 2 ? box[boxIndex[side0]] : At(ay, by, t0);
    }
    if (side1 >= 0) {
        x1 = side1 < 2 ? box[boxIndex[side1]] : At(ax, bx, t1);
        y1 = side1 >= 2 ? box[boxIndex[side1]] : At(ay, by, t1);
    }
    return true;
}

// floor() of a value inside the guard box, without a library call.
int64_t Floor(double v) {
    const int64_t truncated = int64_t(v);
    return v < double(truncated) ? truncated - 1 : truncated;
}

} // namespace

OutlineRaster::OutlineRaster(QImage& image, const QRect& clip)
    : m_bits(reinterpret_cast<uint32_t*>(image.bits())), m_stride(image.bytesPerLine() / 4),
      m_ratio(image.devicePixelRatio()) {
    const QRect device(
        int(std::floor(clip.left() * m_ratio)), int(std::floor(clip.top() * m_ratio)),
        int(std::ceil(clip.width() * m_ratio)), int(std::ceil(clip.height() * m_ratio)));
    const QRect inside = device & image.rect();
    m_left = inside.left();
    m_top = inside.top();
    m_right = inside.right();
    m_bottom = inside.bottom();
    if (inside.isEmpty()) m_right = m_left - 1; // nothing is drawn
    m_guard[0] = -kGuard;
    m_guard[1] = -kGuard;
    m_guard[2] = image.width() + kGuard;
    m_guard[3] = image.height() + kGuard;
}

void OutlineRaster::Fill(QRgb colour) {
    const uint32_t pixel = 0xFF000000u | colour;
    for (int y = m_top; y <= m_bottom; ++y)
        std::fill_n(m_bits + y * m_stride + m_left, m_right - m_left + 1, pixel);
}

void OutlineRaster::Line(const QPointF& from, const QPointF& to, QRgb colour) {
    Segment(from.x() * m_ratio, from.y() * m_ratio, to.x() * m_ratio, to.y() * m_ratio,
            0xFF000000u | colour);
}

void OutlineRaster::Outline(const QPointF* points, int count, QRgb colour) {
    const uint32_t pixel = 0xFF000000u | colour;
    for (int i = 0; i < count; ++i) {
        const QPointF& a = points[i];
        const QPointF& b = points[i + 1 < count ? i + 1 : 0];
        Segment(a.x() * m_ratio, a.y() * m_ratio, b.x() * m_ratio, b.y() * m_ratio, pixel);
    }
}

void OutlineRaster::Points(const QPointF* points, int count, QRgb colour) {
    const uint32_t pixel = 0xFF000000u | colour;
    for (int i = 0; i < count; ++i) {
        const double x = points[i].x() * m_ratio, y = points[i].y() * m_ratio;
        if (x < m_left || x >= m_right + 1 || y < m_top || y >= m_bottom + 1) continue;
        m_bits[Floor(y) * m_stride + Floor(x)] = pixel;
    }
}

// Steps the line through the pixels holding its ends, along its longer axis: pixel k lies at
// k steps from the first end and round(k * minor / major) across, whichever part is drawn.
void OutlineRaster::Segment(double x0, double y0, double x1, double y1, uint32_t pixel) {
    if (std::min(x0, x1) > m_right + 1 || std::max(x0, x1) < m_left ||
        std::min(y0, y1) > m_bottom + 1 || std::max(y0, y1) < m_top)
        return;
    const bool inGuard = std::min(x0, x1) >= m_guard[0] && std::max(x0, x1) <= m_guard[2] &&
                         std::min(y0, y1) >= m_guard[1] && std::max(y0, y1) <= m_guard[3];
    if (!inGuard && !CutToBox(x0, y0, x1, y1, m_guard)) return;
    const int64_t ax = Floor(x0), ay = Floor(y0), bx = Floor(x1), by = Floor(y1);
    const bool steep = std::abs(by - ay) > std::abs(bx - ax);
    // Along u (the major axis), across v; the clip in the same terms.
    const int64_t u0 = steep ? ay : ax, v0 = steep ? ax : ay;
    const int64_t u1 = steep ? by : bx, v1 = steep ? bx : by;
    const int64_t uLow = steep ? m_top : m_left, uHigh = steep ? m_bottom : m_right;
    const int64_t vLow = steep ? m_left : m_top, vHigh = steep ? m_right : m_bottom;
    const int64_t su = u1 >= u0 ? 1 : -1, sv = v1 >= v0 ? 1 : -1;
    const int64_t du = (u1 - u0) * su, dv = (v1 - v0) * sv;
    // The steps whose u lies inside the clip.
    int64_t kFirst = su > 0 ? uLow - u0 : u0 - uHigh;
    int64_t kLast = su > 0 ? uHigh - u0 : u0 - uLow;
    kFirst = std::max<int64_t>(kFirst, 0);
    kLast = std::min(kLast, du);
    if (kFirst > kLast) return;
    const int64_t twiceMajor = 2 * std::max<int64_t>(du, 1);
    int64_t numerator = 2 * kFirst * dv + du; // v offset at step k: numerator / twiceMajor
    int64_t v = v0 + sv * (numerator / twiceMajor);
    int64_t error = numerator % twiceMajor;
    int64_t u = u0 + su * kFirst;
    const int64_t uStep = steep ? m_stride : 1, vStep = steep ? 1 : m_stride;
    for (int64_t k = kFirst; k <= kLast; ++k) {
        if (v >= vLow && v <= vHigh) m_bits[u * uStep + v * vStep] = pixel;
        u += su;
        error += 2 * dv;
        if (error >= twiceMajor) {
            error -= twiceMajor;
            v += sv;
        }
    }
}
