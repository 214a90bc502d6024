// Colour blending and outline pens.
#include "PaintHelpers.hpp"

#include <algorithm>

namespace sayvelo {

// Blends two colours channel by channel and builds the pens for outlines. The blend factor is
// clamped first, so a `t` of 1.3 acts as 1 and no channel overshoots its end colour.
QColor mixColors(const QColor &from, const QColor &to, double t)
{
    const float k = float(std::clamp(t, 0.0, 1.0));
    auto lerp = [k](float a, float b) { return a + (b - a) * k; };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

QPen outlinePen(const QColor &color, double width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

} // namespace sayvelo
