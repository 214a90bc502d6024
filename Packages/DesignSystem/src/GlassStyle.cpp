// Tints and materials of the glass styles.
#include "DesignSystem/GlassStyle.hpp"
#include "DesignSystem/SayveloColor.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {

// Regular and Solid share one tint and differ in its opacity and in the material; Whisper has a
// background token of its own. The switch has no default, so a compiler can warn when a new style
// lacks a case.
SurfaceFill glassFill(GlassStyle style)
{
    switch (style) {
    case GlassStyle::Whisper:
        return {SayveloColor::glassBackground, Material::UltraThin};
    case GlassStyle::Regular:
        return {SayveloColor::paperElevated.withOpacity(0.72), Material::Thin};
    case GlassStyle::Solid:
        return {SayveloColor::paperElevated, Material::Regular};
    }
    SAYVELO_UNREACHABLE("unknown glass style");
}

SurfaceFill cardFill()
{
    // The tint equals that of GlassStyle::Regular, but the material is one step thinner.
    return {SayveloColor::paperElevated.withOpacity(0.72), Material::UltraThin};
}

ColorToken materialColor(Material material)
{
    // A light frost whose strength grows with the material's thickness.
    switch (material) {
    case Material::UltraThin:
        return ColorToken::rgb8(255, 255, 255, 0.18);
    case Material::Thin:
        return ColorToken::rgb8(255, 255, 255, 0.30);
    case Material::Regular:
        return ColorToken::rgb8(255, 255, 255, 0.45);
    }
    // Reached only by a value outside the enumerators above.
    SAYVELO_UNREACHABLE("unknown material");
}

} // namespace sayvelo
