// The translucent surface styles and what each one paints.
#pragma once

#include "DesignSystem/ColorToken.hpp"

namespace sayvelo {

/// The three glass surfaces, from the most to the least see-through.
enum class GlassStyle { Whisper, Regular, Solid };

/// The frosted layer between a surface's tint and its content. X11 widgets cannot blur what
/// lies behind the window, so each material is a flat translucent light layer of its own
/// strength.
enum class Material { UltraThin, Thin, Regular };

/// What a surface paints behind its content: the tint, then the material over it.
struct SurfaceFill {
    ColorToken tint;
    Material material = Material::UltraThin;

    friend constexpr bool operator==(const SurfaceFill &, const SurfaceFill &) = default;
};

/// The tint and material of a glass style.
SurfaceFill glassFill(GlassStyle style);
/// The card's fill: the whisper style's material under the regular style's tint.
SurfaceFill cardFill();
/// The flat colour that stands in for `material`.
ColorToken materialColor(Material material);

} // namespace sayvelo
