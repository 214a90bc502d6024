// Area coverage by signed-area accumulation along each scanline, and source-over blending.
#include "Overlays/CoverageMask.hpp"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sayvelo {

namespace {

// The raster engine's 8-bit multiply: x · a / 255 per channel, rounded.
inline QRgb byteMul(QRgb x, uint a)
{
    // Red and blue are multiplied together in one word, 16 bits apart. Each product is at most 255
    // · 255 = 65025, so neither lane carries into the other.
    quint32 t = (x & 0xff00ff) * a;
    // Adding the high byte and a half before the shift divides by 255 with rounding: 255 · 128 =
    // 32640, plus 127 and 128 is 32895, and 32895 >> 8 is 128.
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    // Alpha and green were shifted down to be multiplied, so their results already sit in the
    // right bytes and need only the mask.
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

inline QRgb sourceOver(QRgb dst, QRgb src)
{
    // `src` must be premultiplied: its channels are then at most its alpha a, the scaled `dst`
    // adds at most 255 - a, and no channel overflows into the next.
    return src + byteMul(dst, qAlpha(~src));
}

// Steps per half circle. At 32 the chords stay within about 0.12 % of the half width from the true
// arc.
constexpr int kCapSegments = 32;

} // namespace

void CoverageMask::fill(std::span<const QPointF> outline, const QRect &clip)
{
    // Emptied first, so that each early return below leaves a mask that paints nothing.
    m_area = {};
    m_cells.clear();
    if (outline.size() < 3) {
        return;
    }
    double left = outline[0].x(), right = left, top = outline[0].y(), bottom = top;
    for (const QPointF &p : outline) {
        // Such points would make no pixel positions; QPainter ignores them too.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
            return;
        }
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Within the clip before anything becomes an integer, however far the outline reaches.
    const auto within = [](double value, int low, int high) {
        // Clamped while still a double, because converting a double outside the range of int is
        // undefined.
        return int(std::clamp(value, double(low), double(high)));
    };
    // `x1` and `y1` are exclusive: an outline from 2.3 to 7.1 gives 2 and 8, so pixels 2 to 7. The
    // limit of right + 1 makes an outline wholly beyond the clip come out with zero width, hence
    // empty.
    const int x0 = within(std::floor(left), clip.left(), clip.right() + 1);
    const int x1 = within(std::ceil(right), clip.left(), clip.right() + 1);
    const int y0 = within(std::floor(top), clip.top(), clip.bottom() + 1);
    const int y1 = within(std::ceil(bottom), clip.top(), clip.bottom() + 1);
    m_area = QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
    if (m_area.isEmpty()) {
        m_area = {};
        return;
    }
    // Two spare cells per row take what an edge leaves right of its last pixel.
    m_stride = m_area.width() + 2;
    // The cells must start at zero, since `addEdge` only adds to them.
    m_cells.assign(std::size_t(m_stride) * std::size_t(m_area.height()), 0.f);
    const QPointF origin = m_area.topLeft();
    for (std::size_t i = 0; i < outline.size(); ++i) {
        // The modulo joins the last point to the first. Without that closing edge the row sums
        // would not return to zero right of the shape.
        addEdge(outline[i] - origin, outline[(i + 1) % outline.size()] - origin);
    }
}

void CoverageMask::addEdge(QPointF from, QPointF to)
{
    // Each edge adds, in every row it crosses, its signed share of the area to its right;
    // summing a row from the left then gives the covered area of each pixel.
    if (from.y() == to.y()) {
        // A horizontal edge spans no height, so it adds nothing, and it would divide by zero in
        // the slope below.
        return;
    }
    const double width = m_area.width();
    const double dir = from.y() < to.y() ? 1 : -1;
    if (dir < 0) {
        // The walk below runs downwards; `dir` remembers the original direction as the sign of the
        // winding.
        std::swap(from, to);
    }
    // Whatever lies left of the area only carries its winding into it.
    from.setX(std::clamp(from.x(), 0.0, width));
    to.setX(std::clamp(to.x(), 0.0, width));
    const double dxdy = (to.x() - from.x()) / (to.y() - from.y());
    double x = from.x();
    if (from.y() < 0) {
        // Moves x to where the edge enters row 0: from y = -2 at x = 3 with a slope of 0.5, it
        // enters at x = 4.
        x -= from.y() * dxdy;
    }
    const double rows = m_area.height();
    // An edge wholly above or below the area gets equal first and end rows, and the loop does not
    // run.
    const int firstRow = int(std::clamp(std::floor(from.y()), 0.0, rows));
    const int endRow = int(std::clamp(std::ceil(to.y()), 0.0, rows));
    for (int y = firstRow; y < endRow; ++y) {
        float *row = m_cells.data() + std::size_t(y) * std::size_t(m_stride);
        // The part of this row's height the edge spans, at most 1: an edge starting at y = 0.25
        // and leaving through the row's bottom gives 0.75.
        const double dy = std::min(double(y + 1), to.y()) - std::max(double(y), from.y());
        const double xNext = x + dxdy * dy;
        const double d = dy * dir;
        const double x0 = std::min(x, xNext);
        const double x1 = std::max(x, xNext);
        const double x0Floor = std::floor(x0);
        const int x0i = int(x0Floor);
        const double x1Ceil = std::ceil(x1);
        const int x1i = int(x1Ceil);
        // The edge stays within one pixel column. For d = 1 and x from 2.2 to 2.6, `xmf` is 0.4:
        // cell 2 gets 0.6 and cell 3 gets 0.4, so the running sum is 0.6 in pixel 2 and 1 from
        // there on.
        if (x1i <= x0i + 1) {
            const double xmf = 0.5 * (x + xNext) - x0Floor;
            row[x0i] += float(d - d * xmf);
            row[x0i + 1] += float(d * xmf);
        } else {
            // The edge crosses several columns, `s` being the share of its height per column. `a0`
            // and `am` are the small triangles in the first and last pixel. From x = 0.5 to 2.5
            // with d = 1, the cells get 0.0625, 0.4375, 0.4375 and 0.0625, which sum to 1.
            const double s = 1 / (x1 - x0);
            const double x0f = x0 - x0Floor;
            const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
            const double x1f = x1 - x1Ceil + 1;
            const double am = 0.5 * s * x1f * x1f;
            row[x0i] += float(d * a0);
            if (x1i == x0i + 2) {
                row[x0i + 1] += float(d * (1 - a0 - am));
            } else {
                const double a1 = s * (1.5 - x0f);
                row[x0i + 1] += float(d * (a1 - a0));
                for (int xi = x0i + 2; xi < x1i - 1; ++xi) {
                    row[xi] += float(d * s);
                }
                // The running sum up to pixel x1i - 2, which the last full step is measured
                // against so that all shares together make exactly `d`.
                const double a2 = a1 + (x1i - x0i - 3) * s;
                row[x1i - 1] += float(d * (1 - a2 - am));
            }
            row[x1i] += float(d * am);
        }
        x = xNext;
    }
}

template <typename Blend> void CoverageMask::forEachCovered(QImage &target, Blend blend) const
{
    Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied);
    // The mask may have been filled with a clip larger than the target, so only the common part is
    // visited.
    const QRect area = m_area.intersected(target.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const float *cells = m_cells.data() + std::size_t(y - m_area.top()) * std::size_t(m_stride);
        auto *pixels = reinterpret_cast<QRgb *>(target.scanLine(y));
        float sum = 0;
        for (int x = m_area.left(); x <= area.right(); ++x) {
            // Summing starts at the mask's own left edge even where the target begins further
            // right, because a pixel's coverage depends on every cell before it.
            sum += cells[x - m_area.left()];
            if (x < area.left()) {
                continue;
            }
            // Coverage in 256ths, as the raster engine rounds it, full at 255.
            const int coverage = std::min(255, int(std::fabs(sum) * 256));
            if (coverage > 0) {
                blend(pixels[x], uint(coverage), x);
            }
        }
    }
}

void CoverageMask::blendColour(QImage &target, QRgb premultiplied) const
{
    forEachCovered(target, [premultiplied](QRgb &pixel, uint coverage, int) {
        const QRgb src = coverage == 255 ? premultiplied : byteMul(premultiplied, coverage);
        pixel = sourceOver(pixel, src);
    });
}

void CoverageMask::blendColumns(QImage &target, const QImage &columns) const
{
    Q_ASSERT(columns.format() == QImage::Format_ARGB32_Premultiplied);
    Q_ASSERT(columns.width() >= target.width());
    const auto *colours = reinterpret_cast<const QRgb *>(columns.constScanLine(0));
    forEachCovered(target, [colours](QRgb &pixel, uint coverage, int x) {
        // Indexed by the target's own x, not by the offset within the mask, so the gradient stays
        // put however the outline moves.
        QRgb src = colours[x];
        if (coverage != 255) {
            src = byteMul(src, coverage);
        } else if (qAlpha(src) == 255) {
            pixel = src;
            return;
        }
        if (src != 0) {
            pixel = sourceOver(pixel, src);
        }
    });
}

QPolygonF roundCappedStroke(std::span<const QPointF> points, double halfWidth)
{
    QPolygonF outline;
    const std::size_t n = points.size();
    // An empty outline makes `fill` cover nothing.
    if (n < 2 || halfWidth <= 0) {
        return outline;
    }
    const auto unitNormal = [&](std::size_t segment) {
        const QPointF d = points[segment + 1] - points[segment];
        const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
        return length > 0 ? QPointF(-d.y() / length, d.x() / length) : QPointF(0, 0);
    };
    // Offsets at each point: along the bisector of the two segments' normals, long enough to
    // keep both offset edges at exactly `halfWidth`.
    std::vector<QPointF> offsets(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF before = unitNormal(i > 0 ? i - 1 : 0);
        const QPointF after = unitNormal(i + 1 < n ? i : n - 2);
        const QPointF sum = before + after;
        const double length = std::sqrt(QPointF::dotProduct(sum, sum));
        // The cosine of half the turn. In a right-angled turn it is 0.707, so the offset grows to
        // 1.414 half widths; at 0.25 or less, a turn of about 151° or more, the mitre would become
        // a long spike and the plain normal is used.
        const double cosHalf = length > 0 ? QPointF::dotProduct(sum, before) / length : 0;
        offsets[i] = length > 0 && cosHalf > 0.25 ? sum / length * (halfWidth / cosHalf)
                                                  : before * halfWidth;
    }
    outline.reserve(qsizetype(2 * n + 2 * kCapSegments));
    const auto cap = [&](const QPointF &centre, const QPointF &side, const QPointF &ahead) {
        // From `centre + side` round the end through `centre + ahead` to `centre - side`.
        for (int k = 1; k < kCapSegments; ++k) {
            const double a = std::numbers::pi * k / kCapSegments;
            outline << centre + side * std::cos(a) + ahead * std::sin(a);
        }
    };
    const auto forward = [&](const QPointF &normal) { return QPointF(normal.y(), -normal.x()); };
    for (std::size_t i = 0; i < n; ++i) {
        outline << points[i] + offsets[i];
    }
    cap(points[n - 1], unitNormal(n - 2) * halfWidth, forward(unitNormal(n - 2)) * halfWidth);
    // Testing before decrementing visits n - 1 down to 0 without the unsigned index wrapping.
    for (std::size_t i = n; i-- > 0;) {
        outline << points[i] - offsets[i];
    }
    // Both vectors are negated, so this cap runs from the second side back round the start to the
    // first point, where `fill` closes the polygon.
    cap(points[0], -unitNormal(0) * halfWidth, -forward(unitNormal(0)) * halfWidth);
    return outline;
}

} // namespace sayvelo
