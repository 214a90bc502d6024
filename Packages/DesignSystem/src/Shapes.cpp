// Continuous-corner rectangles and capsules.
#include "DesignSystem/Shapes.hpp"

#include <algorithm>

namespace sayvelo {

namespace {

// A smoothed corner reaches this many radii along each edge; the curve below is the widely
// used three-segment approximation of that corner.
constexpr double kCornerReach = 1.52866483;

// One corner, described in corner-local coordinates: `along` runs from the corner point along
// the incoming edge, `across` along the outgoing edge.
void addSmoothCorner(QPainterPath &path, QPointF corner, QPointF inDir, QPointF outDir, double r)
{
    auto at = [&](double a, double b) { return corner + inDir * a + outDir * b; };
    path.lineTo(at(1.52866483 * r, 0));
    path.cubicTo(at(1.08849323 * r, 0), at(0.86840689 * r, 0), at(0.63149399 * r, 0.07491100 * r));
    path.cubicTo(at(0.37282392 * r, 0.16906013 * r), at(0.16906013 * r, 0.37282392 * r),
                 at(0.07491100 * r, 0.63149399 * r));
    path.cubicTo(at(0, 0.86840689 * r), at(0, 1.08849323 * r), at(0, 1.52866483 * r));
}

} // namespace

double clampedRadius(const QRectF &rect, double radius)
{
    const double half = std::min(rect.width(), rect.height()) / 2;
    return std::clamp(radius, 0.0, std::max(0.0, half));
}

QPainterPath capsulePath(const QRectF &rect)
{
    QPainterPath path;
    const double r = clampedRadius(rect, rect.height() + rect.width());
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath continuousRoundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    const double r = clampedRadius(rect, radius);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const double half = std::min(rect.width(), rect.height()) / 2;
    if (kCornerReach * r > half) {
        path.addRoundedRect(rect, r, r);
        return path;
    }
    // Clockwise from the top edge; each corner turns from one edge direction to the next.
    const QPointF right(1, 0), down(0, 1), left(-1, 0), up(0, -1);
    path.moveTo(rect.left() + kCornerReach * r, rect.top());
    // At each corner, inDir points back along the edge just travelled (toward its start).
    addSmoothCorner(path, rect.topRight(), left, down, r);
    addSmoothCorner(path, rect.bottomRight(), up, left, r);
    addSmoothCorner(path, rect.bottomLeft(), right, up, r);
    addSmoothCorner(path, rect.topLeft(), down, right, r);
    path.closeSubpath();
    return path;
}

} // namespace sayvelo
