// One named colour of the palette: sRGB components and an opacity, kept at full precision.
#pragma once

#include <QColor>

namespace sayvelo {

/// An sRGB colour with its own opacity. The components are 8-bit values divided by 255, kept
/// as doubles so tokens compare exactly; `color()` hands Qt the same value. Immutable; any
/// thread.
struct ColorToken {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    /// The token from 8-bit components and an opacity.
    static constexpr ColorToken rgb8(int r, int g, int b, double opacity = 1.0)
    {
        return ColorToken{r / 255.0, g / 255.0, b / 255.0, opacity};
    }

    /// The same colour with its opacity multiplied by `factor` (a tint "at opacity 0.72").
    constexpr ColorToken withOpacity(double factor) const
    {
        return ColorToken{red, green, blue, opacity * factor};
    }

    QColor color() const
    {
        return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
    }
    operator QColor() const { return color(); }

    friend constexpr bool operator==(const ColorToken &, const ColorToken &) = default;
};

} // namespace sayvelo
