// The palette: every named colour the application's windows draw with.
#pragma once

#include "DesignSystem/ColorToken.hpp"

namespace sayvelo {

/// The 36 colour tokens, in their declared order. Equal values are separate names on purpose:
/// screens pick a token by its role, so a later change to one role leaves the others alone.
/// Compile-time constants; any thread.
struct SayveloColor {
    // Deleting the constructor leaves the struct as a mere scope for constants, so tokens are read
    // as `SayveloColor::ink` and no instance can be made.
    SayveloColor() = delete;

    // Static constexpr members are implicitly inline, so several sources can include this header
    // without duplicate definitions; a changed value reaches only code that is recompiled.
    static constexpr ColorToken paper = ColorToken::rgb8(248, 245, 240);
    static constexpr ColorToken paperElevated = ColorToken::rgb8(251, 249, 246);
    static constexpr ColorToken rice = ColorToken::rgb8(250, 248, 245, 0.6);
    // `sumi` and `ctaBackground` hold these same channels, so darkening the text alone means
    // editing this line and leaving those two.
    static constexpr ColorToken ink = ColorToken::rgb8(82, 73, 61);
    static constexpr ColorToken inkHover = ColorToken::rgb8(101, 90, 76);
    static constexpr ColorToken sumi = ColorToken::rgb8(82, 73, 61);
    static constexpr ColorToken muted = ColorToken::rgb8(100, 116, 139);
    static constexpr ColorToken mutedSoft = ColorToken::rgb8(148, 163, 184);
    // The fraction is an opacity, so the drawn colour depends on what lies beneath: over `paper`,
    // red comes to 0.6 * 217 + 0.4 * 248, about 229.
    static constexpr ColorToken hairline = ColorToken::rgb8(217, 216, 213, 0.6);
    static constexpr ColorToken border = ColorToken::rgb8(226, 232, 240, 0.6);
    static constexpr ColorToken accent = ColorToken::rgb8(217, 119, 87);
    static constexpr ColorToken recording = ColorToken::rgb8(193, 71, 65);
    static constexpr ColorToken sayvelo = ColorToken::rgb8(139, 115, 85);
    static constexpr ColorToken sayveloDeep = ColorToken::rgb8(107, 75, 45);
    static constexpr ColorToken tan = ColorToken::rgb8(232, 224, 212);
    static constexpr ColorToken tanSoft = ColorToken::rgb8(247, 242, 235);
    static constexpr ColorToken sidebar = ColorToken::rgb8(122, 106, 92);
    // About 19 steps per channel lighter than `sidebar`, which is what makes a filled row stand
    // out; moving either one changes that contrast.
    static constexpr ColorToken sidebarSurface = ColorToken::rgb8(141, 125, 110);
    // The three foregrounds step down towards the sidebar's brown, red going 247, 221, 189, so
    // keep that order when adjusting one.
    static constexpr ColorToken sidebarForeground = ColorToken::rgb8(247, 242, 235);
    static constexpr ColorToken sidebarForegroundMuted = ColorToken::rgb8(221, 212, 200);
    static constexpr ColorToken sidebarForegroundTertiary = ColorToken::rgb8(189, 176, 162);
    static constexpr ColorToken sidebarBorder = ColorToken::rgb8(150, 135, 122);
    static constexpr ColorToken ctaBackground = ColorToken::rgb8(82, 73, 61);
    static constexpr ColorToken ctaBackgroundHover = ColorToken::rgb8(101, 90, 76);
    static constexpr ColorToken ctaForeground = ColorToken::rgb8(232, 224, 212);
    static constexpr ColorToken statusOnline = ColorToken::rgb8(16, 185, 129);
    static constexpr ColorToken statusBusy = ColorToken::rgb8(245, 158, 11);
    static constexpr ColorToken statusIdle = ColorToken::rgb8(100, 116, 139);
    static constexpr ColorToken statusOffline = ColorToken::rgb8(148, 163, 184);
    // The three glass tokens share their channels and differ only in opacity (0.6, 0.4, 0.8); a
    // new hue has to go into all three to keep them matched.
    static constexpr ColorToken glassBackground = ColorToken::rgb8(250, 248, 245, 0.6);
    static constexpr ColorToken glassBorder = ColorToken::rgb8(250, 248, 245, 0.4);
    static constexpr ColorToken glassInsetHighlight = ColorToken::rgb8(250, 248, 245, 0.8);
    static constexpr ColorToken accentPink = ColorToken::rgb8(232, 139, 156);
    static constexpr ColorToken accentGold = ColorToken::rgb8(232, 180, 78);
    static constexpr ColorToken accentGreen = ColorToken::rgb8(123, 191, 106);
    static constexpr ColorToken accentBlue = ColorToken::rgb8(91, 173, 214);
};

} // namespace sayvelo
