// The token tables: colours, both type scales, spacing, radii, shadows and glass styles.
#include <DesignSystem/GlassStyle.hpp>
#include <DesignSystem/ModuleVersion.hpp>
#include <DesignSystem/Radii.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>
#include <DesignSystem/Shadow.hpp>
#include <DesignSystem/Spacing.hpp>
#include <DesignSystem/Typography.hpp>

#include <QFontInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace sayvelo {
namespace {

// One expected colour. The components are whole numbers from 0 to 255 while the opacity runs from
// 0 to 1, the two scales the test converts between.
struct ColorCase {
    const char *name;
    ColorToken token;
    int r, g, b;
    double opacity;
};

// Compares each token twice, as stored fractions and as the QColor that widgets paint with.
TEST(SayveloColor, EveryTokenHasItsValue)
{
    const ColorCase cases[] = {
        {"paper", SayveloColor::paper, 248, 245, 240, 1.0},
        {"paperElevated", SayveloColor::paperElevated, 251, 249, 246, 1.0},
        {"rice", SayveloColor::rice, 250, 248, 245, 0.6},
        {"ink", SayveloColor::ink, 82, 73, 61, 1.0},
        {"inkHover", SayveloColor::inkHover, 101, 90, 76, 1.0},
        {"sumi", SayveloColor::sumi, 82, 73, 61, 1.0},
        {"muted", SayveloColor::muted, 100, 116, 139, 1.0},
        {"mutedSoft", SayveloColor::mutedSoft, 148, 163, 184, 1.0},
        {"hairline", SayveloColor::hairline, 217, 216, 213, 0.6},
        {"border", SayveloColor::border, 226, 232, 240, 0.6},
        {"accent", SayveloColor::accent, 217, 119, 87, 1.0},
        {"recording", SayveloColor::recording, 193, 71, 65, 1.0},
        {"sayvelo", SayveloColor::sayvelo, 139, 115, 85, 1.0},
        {"sayveloDeep", SayveloColor::sayveloDeep, 107, 75, 45, 1.0},
        {"tan", SayveloColor::tan, 232, 224, 212, 1.0},
        {"tanSoft", SayveloColor::tanSoft, 247, 242, 235, 1.0},
        {"sidebar", SayveloColor::sidebar, 122, 106, 92, 1.0},
        {"sidebarSurface", SayveloColor::sidebarSurface, 141, 125, 110, 1.0},
        {"sidebarForeground", SayveloColor::sidebarForeground, 247, 242, 235, 1.0},
        {"sidebarForegroundMuted", SayveloColor::sidebarForegroundMuted, 221, 212, 200, 1.0},
        {"sidebarForegroundTertiary", SayveloColor::sidebarForegroundTertiary, 189, 176, 162, 1.0},
        {"sidebarBorder", SayveloColor::sidebarBorder, 150, 135, 122, 1.0},
        {"ctaBackground", SayveloColor::ctaBackground, 82, 73, 61, 1.0},
        {"ctaBackgroundHover", SayveloColor::ctaBackgroundHover, 101, 90, 76, 1.0},
        {"ctaForeground", SayveloColor::ctaForeground, 232, 224, 212, 1.0},
        {"statusOnline", SayveloColor::statusOnline, 16, 185, 129, 1.0},
        {"statusBusy", SayveloColor::statusBusy, 245, 158, 11, 1.0},
        {"statusIdle", SayveloColor::statusIdle, 100, 116, 139, 1.0},
        {"statusOffline", SayveloColor::statusOffline, 148, 163, 184, 1.0},
        {"glassBackground", SayveloColor::glassBackground, 250, 248, 245, 0.6},
        {"glassBorder", SayveloColor::glassBorder, 250, 248, 245, 0.4},
        {"glassInsetHighlight", SayveloColor::glassInsetHighlight, 250, 248, 245, 0.8},
        {"accentPink", SayveloColor::accentPink, 232, 139, 156, 1.0},
        {"accentGold", SayveloColor::accentGold, 232, 180, 78, 1.0},
        {"accentGreen", SayveloColor::accentGreen, 123, 191, 106, 1.0},
        {"accentBlue", SayveloColor::accentBlue, 91, 173, 214, 1.0},
    };
    // Guards against a row lost from the table above. Adding a token means adding its row and
    // raising this number.
    ASSERT_EQ(std::size(cases), 36u);
    for (const ColorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Tokens hold components as fractions of 255, so 217 is stored as about 0.851. A fraction
        // rounded to a few decimals would fail here.
        EXPECT_DOUBLE_EQ(c.token.red, c.r / 255.0);
        EXPECT_DOUBLE_EQ(c.token.green, c.g / 255.0);
        EXPECT_DOUBLE_EQ(c.token.blue, c.b / 255.0);
        EXPECT_DOUBLE_EQ(c.token.opacity, c.opacity);
        // Qt sees the same colour, its opacity not blended into the components.
        const QColor qt = c.token.color();
        EXPECT_EQ(qt.red(), c.r);
        EXPECT_EQ(qt.green(), c.g);
        EXPECT_EQ(qt.blue(), c.b);
        // Qt's alpha is a whole number, so the opacity is scaled and rounded: 0.6 becomes 153, 0.4
        // becomes 102 and 0.8 becomes 204.
        EXPECT_EQ(qt.alpha(), std::lround(c.opacity * 255));
    }
}

// Shows that withOpacity scales the opacity a token already has and returns a new token.
TEST(SayveloColor, OpacityMultipliesAndLeavesTheTokenAlone)
{
    const ColorToken tint = SayveloColor::paperElevated.withOpacity(0.72);
    EXPECT_DOUBLE_EQ(tint.opacity, 0.72);
    // The hairline starts at 0.6, so half of it is 0.3 and not 0.5. The line above can't show
    // this, because its token starts at 1.0.
    EXPECT_DOUBLE_EQ(SayveloColor::hairline.withOpacity(0.5).opacity, 0.3);
    EXPECT_DOUBLE_EQ(SayveloColor::paperElevated.opacity, 1.0);
}

// The kind of typeface expected. It selects which family check a font goes through.
enum class Design { Sans, Serif, Mono };

// One expected font. The size and weight are checked on the request itself, while the design is
// checked on the font the system supplies.
struct FontCase {
    const char *name;
    QFont font;
    int pixelSize;
    QFont::Weight weight;
    Design design;
};

// Covers both type scales in one table, then checks the entries that must be the same font under
// two names.
TEST(SayveloType, EveryFontHasItsPixelSizeWeightAndFamily)
{
    const FontCase cases[] = {
        {"caption", SayveloType::caption(), 11, QFont::Normal, Design::Sans},
        {"captionEmph", SayveloType::captionEmph(), 11, QFont::DemiBold, Design::Sans},
        {"body", SayveloType::body(), 13, QFont::Normal, Design::Sans},
        {"bodyEmph", SayveloType::bodyEmph(), 13, QFont::DemiBold, Design::Sans},
        {"mono", SayveloType::mono(), 11, QFont::Normal, Design::Mono},
        {"title", SayveloType::title(), 15, QFont::DemiBold, Design::Serif},
        {"titleLarge", SayveloType::titleLarge(), 20, QFont::DemiBold, Design::Serif},
        {"display", SayveloType::display(), 28, QFont::Normal, Design::Serif},
        {"displayLarge", SayveloType::displayLarge(), 34, QFont::Normal, Design::Serif},
        {"hand", SayveloType::hand(), 20, QFont::DemiBold, Design::Serif},
        {"handLarge", SayveloType::handLarge(), 28, QFont::Normal, Design::Serif},
        {"Typography.caption", Typography::caption(), 11, QFont::Normal, Design::Sans},
        {"Typography.body", Typography::body(), 13, QFont::Normal, Design::Sans},
        {"Typography.title", Typography::title(), 15, QFont::DemiBold, Design::Serif},
        {"Typography.titleLarge", Typography::titleLarge(), 20, QFont::DemiBold, Design::Serif},
        {"Typography.bodyMono", Typography::bodyMono(), 11, QFont::Normal, Design::Mono},
    };
    for (const FontCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.font.pixelSize(), c.pixelSize);
        // QFont reports -1 here when its size was set in pixels. Setting a point size instead
        // would make the text depend on the screen's resolution.
        EXPECT_EQ(c.font.pointSize(), -1) << "sizes are pixel sizes";
        EXPECT_EQ(c.font.weight(), c.weight);
        // QFontInfo describes the font that was actually matched, which can differ from the one
        // requested. The checks below therefore depend on the fonts installed where the test runs.
        const QFontInfo resolved(c.font);
        EXPECT_EQ(resolved.pixelSize(), c.pixelSize);
        const QString family = resolved.family();
        switch (c.design) {
        case Design::Sans:
            EXPECT_FALSE(resolved.fixedPitch()) << family.toStdString();
            // Many sans families have Serif in their name, as in "Sans Serif", so the word is
            // refused only when Sans is absent. A name with neither word passes.
            EXPECT_FALSE(family.contains(QLatin1String("Serif")) &&
                         !family.contains(QLatin1String("Sans")))
                << family.toStdString();
            break;
        case Design::Serif:
            // Stricter than the sans case: the name must contain Serif and must not contain Sans.
            // A serif family without the word in its name would fail.
            EXPECT_TRUE(family.contains(QLatin1String("Serif"))) << family.toStdString();
            EXPECT_FALSE(family.contains(QLatin1String("Sans"))) << family.toStdString();
            break;
        case Design::Mono:
            // Fixed pitch is a property of the matched font, so no particular family name is
            // needed here.
            EXPECT_TRUE(resolved.fixedPitch()) << family.toStdString();
            break;
        }
    }
    // These pairs compare whole fonts, so changing one name of a pair without the other fails even
    // if both table rows are updated.
    EXPECT_EQ(SayveloType::hand(), SayveloType::titleLarge());
    EXPECT_EQ(SayveloType::handLarge(), SayveloType::display());
    EXPECT_EQ(Typography::caption(), SayveloType::caption());
    EXPECT_EQ(Typography::bodyMono(), SayveloType::mono());
}

// Pins the plain numbers and the composed styles, so a change to any value listed here has to be
// made in two places on purpose.
TEST(Metrics, SpacingRadiiShadowsAndGlassStyles)
{
    const double spacing[] = {Spacing::xxs, Spacing::xs,  Spacing::s,    Spacing::m,    Spacing::l,
                              Spacing::xl,  Spacing::xxl, Spacing::xxxl, Spacing::xxxxl};
    const double expectedSpacing[] = {2, 4, 8, 12, 16, 24, 32, 48, 72};
    // The arrays are matched by position and the loop runs over the first, so a new spacing step
    // needs its expected value at the same index.
    for (std::size_t i = 0; i < std::size(spacing); ++i)
        EXPECT_EQ(spacing[i], expectedSpacing[i]) << i;

    EXPECT_EQ(Radii::chip, 8);
    EXPECT_EQ(Radii::card, 14);
    EXPECT_EQ(Radii::panel, 16);
    EXPECT_EQ(Radii::window, 20);
    EXPECT_EQ(Radii::capsule, 999);
    // The capsule radius has to be an ordinary large number. Infinity would stay infinite when
    // halved and would spoil any geometry calculated from it.
    EXPECT_TRUE(std::isfinite(Radii::capsule / 2));

    // Each shadow is compared whole, with both layers in order. The outer parentheses keep the
    // macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(shadowCard(), (ShadowStyle{{0.04, 1.5, 1}, {0.02, 1, 0.5}}));
    EXPECT_EQ(shadowCardHover(), (ShadowStyle{{0.06, 12.5, 4}, {0.03, 5, 2}}));
    EXPECT_EQ(shadowFloat(), (ShadowStyle{{0.08, 20, 6}, {0.03, 6, 2}}));
    EXPECT_EQ(shadowNavbar(), (ShadowStyle{{0.05, 1.5, 1}, {0.03, 1, 0.5}}));
    EXPECT_TRUE(shadowNone().isNone());

    // A fill pairs a tint with a material, and both must match. From Whisper to Solid the tint
    // grows more opaque: 0.6, 0.72, then 1.0.
    EXPECT_EQ(glassFill(GlassStyle::Whisper),
              (SurfaceFill{SayveloColor::glassBackground, Material::UltraThin}));
    EXPECT_EQ(glassFill(GlassStyle::Regular),
              (SurfaceFill{SayveloColor::paperElevated.withOpacity(0.72), Material::Thin}));
    EXPECT_EQ(glassFill(GlassStyle::Solid),
              (SurfaceFill{SayveloColor::paperElevated, Material::Regular}));
    // A card has the tint of the Regular glass but the material of Whisper, so it equals neither
    // of them.
    EXPECT_EQ(cardFill(),
              (SurfaceFill{SayveloColor::paperElevated.withOpacity(0.72), Material::UltraThin}));
    // The version is spelled out here, so raising it in the module means changing this line as
    // well.
    EXPECT_EQ(designsystem::moduleVersion, "0.1.0-phase0");
}

// The reach of a shadow decides how much room widgets keep around a surface.
TEST(Shadow, ExtentReachesFurtherBelowThanAbove)
{
    // The limits are loose on purpose of order and rough size, not exact values: more than 2
    // below, less than 3 above, and more below than above.
    const QMarginsF card = shadowCard().extent();
    EXPECT_GT(card.bottom(), card.top());
    EXPECT_GT(card.bottom(), 2.0);
    EXPECT_LT(card.top(), 3.0);
    // Equal sides mean the shadow is not shifted to the left or right.
    EXPECT_DOUBLE_EQ(card.left(), card.right());
    const QMarginsF none = shadowNone().extent();
    // A default QMarginsF is zero on all four sides, so a surface without a shadow asks for no
    // extra room.
    EXPECT_EQ(none, QMarginsF());
}

} // namespace
} // namespace sayvelo
