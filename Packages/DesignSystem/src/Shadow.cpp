// How far a two-layer shadow reaches.
#include "DesignSystem/Shadow.hpp"

#include <algorithm>

namespace sayvelo {

namespace {
// A blur radius is taken as two standard deviations; three of them hold all visible alpha.
double reach(const ShadowLayer &layer)
{
    return layer.opacity > 0 ? 1.5 * layer.radius : 0;
}
} // namespace

QMarginsF ShadowStyle::extent() const
{
    const double r1 = reach(first);
    const double r2 = reach(second);
    const double y1 = first.opacity > 0 ? first.offsetY : 0;
    const double y2 = second.opacity > 0 ? second.offsetY : 0;
    // The second shadow falls from the shape together with the first one.
    const double below1 = std::max(0.0, r1 + y1);
    const double above1 = std::max(0.0, r1 - y1);
    const double below = std::max(below1, below1 + r2 + y2);
    const double above = std::max(above1, above1 + r2 - y2);
    const double side = r1 + r2;
    return QMarginsF(side, above, side, below);
}

} // namespace sayvelo
