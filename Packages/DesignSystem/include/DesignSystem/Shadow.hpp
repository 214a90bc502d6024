// The two-layer drop shadows of raised surfaces and buttons.
#pragma once

#include <QMarginsF>

namespace sayvelo {

/// One black drop shadow: its opacity, blur radius and downward offset in pixels.
struct ShadowLayer {
    double opacity = 0;
    double radius = 0;
    double offsetY = 0;

    friend constexpr bool operator==(const ShadowLayer &, const ShadowLayer &) = default;
};

/// Two shadows applied one after the other: the second falls from the shape together with the
/// first shadow. A style whose layers are both transparent draws nothing. Immutable; any thread.
struct ShadowStyle {
    ShadowLayer first;
    ShadowLayer second;

    constexpr bool isNone() const { return first.opacity <= 0 && second.opacity <= 0; }
    /// How far the shadow can reach beyond the shape on each side (left, top, right, bottom).
    QMarginsF extent() const;

    friend constexpr bool operator==(const ShadowStyle &, const ShadowStyle &) = default;
};

/// No shadow at all.
constexpr ShadowStyle shadowNone()
{
    return ShadowStyle{};
}
/// Resting cards and filled pills.
constexpr ShadowStyle shadowCard()
{
    return {{0.04, 1.5, 1}, {0.02, 1, 0.5}};
}
/// Hovered filled pills.
constexpr ShadowStyle shadowCardHover()
{
    return {{0.06, 12.5, 4}, {0.03, 5, 2}};
}
/// Floating surfaces.
constexpr ShadowStyle shadowFloat()
{
    return {{0.08, 20, 6}, {0.03, 6, 2}};
}
/// Navigation bars.
constexpr ShadowStyle shadowNavbar()
{
    return {{0.05, 1.5, 1}, {0.03, 1, 0.5}};
}

} // namespace sayvelo
