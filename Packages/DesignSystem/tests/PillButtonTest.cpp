// The pill button: hit area, hover, sizes and styles.
#include "DesignTestSupport.hpp"

#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using Style = PillButton::Style;
using Size = PillButton::Size;

// Drives PillButton widgets with synthetic clicks, keys and hovers, then checks the geometry,
// colours, shadow and scale they report. Fill and scale glide over time, so a hover test has a
// fixed order: hover, advance test::animationClock() by hand, then read. The shadow does not glide
// and can be read before the clock moves. Capsule geometry is read only after the pill has been
// resized to its size hint.
TEST(PillButton, OnlyTheCapsuleTakesClicks)
{
    PillButton pill(QStringLiteral("Save"), Style::Primary, Size::Medium);
    pill.resize(pill.sizeHint());
    pill.show();
    QSignalSpy clicks(&pill, &QAbstractButton::clicked);
    const QRectF capsule = pill.capsuleRect();
    // Both points lie inside the bounding box but outside the round caps. A Medium pill is 36
    // high, so its radius is 18, and a point 2 in and 2 down is 16 * 1.41, about 22.6, from the
    // centre of the cap.
    QTest::mouseClick(&pill, Qt::LeftButton, {}, (capsule.topLeft() + QPointF(2, 2)).toPoint());
    QTest::mouseClick(&pill, Qt::LeftButton, {}, (capsule.bottomRight() - QPointF(3, 3)).toPoint());
    EXPECT_EQ(clicks.count(), 0) << "corners of the bounding box";
    // One radius in from the left the capsule reaches its full height, so a point only 3 below the
    // top edge already counts as a hit.
    QTest::mouseClick(&pill, Qt::LeftButton, {},
                      (capsule.topLeft() + QPointF(capsule.height() / 2, 3)).toPoint());
    QTest::mouseClick(&pill, Qt::LeftButton, {}, capsule.center().toPoint());
    EXPECT_EQ(clicks.count(), 2);

    // The centre was accepted a moment ago, so only the disabled state can keep the count at 2.
    // Space would otherwise click a focused button.
    pill.setEnabled(false);
    QTest::mouseClick(&pill, Qt::LeftButton, {}, capsule.center().toPoint());
    pill.setFocus();
    QTest::keyClick(&pill, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2) << "a disabled pill ignores clicks and keys";
}

// The expected look of one style. Text colour and border width have a single value because they
// are checked only at rest.
struct HoverCase {
    Style style;
    const char *name;
    QColor rest;
    QColor hovered;
    ShadowStyle restShadow;
    ShadowStyle hoverShadow;
    QColor text;
    double border;
};

TEST(PillButton, HoverGlidesTheFillAndSwitchesTheShadow)
{
    // Primary alone changes its fill. Secondary and destructive change just the shadow, and ghost
    // changes neither, so for ghost the hover shows in the scale alone.
    const HoverCase cases[] = {
        {Style::Primary, "primary", SayveloColor::ctaBackground, SayveloColor::ctaBackgroundHover,
         shadowCard(), shadowCardHover(), SayveloColor::ctaForeground, 0},
        {Style::Secondary, "secondary", SayveloColor::paperElevated, SayveloColor::paperElevated,
         shadowNone(), shadowCard(), SayveloColor::ink, 1},
        {Style::Destructive, "destructive", SayveloColor::recording, SayveloColor::recording,
         shadowCard(), shadowCardHover(), Qt::white, 0},
        {Style::Ghost, "ghost", Qt::transparent, Qt::transparent, shadowNone(), shadowNone(),
         SayveloColor::ink, 1},
    };
    for (const HoverCase &c : cases) {
        SCOPED_TRACE(c.name);
        PillButton pill(QStringLiteral("Continue"), c.style, Size::Medium);
        test::shoot(pill, QStringLiteral("pill-%1-rest").arg(QLatin1String(c.name)));
        EXPECT_EQ(pill.fillColor(), c.rest);
        EXPECT_EQ(pill.currentShadow(), c.restShadow);
        EXPECT_EQ(pill.textColor(), c.text);
        EXPECT_EQ(pill.borderWidth(), c.border);
        EXPECT_EQ(pill.scale(), 1.0);

        test::hover(pill);
        EXPECT_EQ(pill.currentShadow(), c.hoverShadow) << "the shadow switches at once";
        // 0.1 s is inside the glide and the further 0.05 s below ends it at 0.15 s. The strict
        // bounds show that the scale is on its way, neither still at 1.0 nor already at 1.02.
        test::animationClock().advance(0.1);
        EXPECT_GT(pill.scale(), 1.0);
        EXPECT_LT(pill.scale(), 1.02);
        // For styles whose two fills are equal this inequality could not hold, so it is limited to
        // those that change.
        if (c.rest != c.hovered) {
            EXPECT_NE(pill.fillColor(), c.hovered) << "still gliding";
        }
        test::animationClock().advance(0.05);
        EXPECT_EQ(pill.fillColor(), c.hovered);
        EXPECT_DOUBLE_EQ(pill.scale(), 1.02);
        test::shoot(pill, QStringLiteral("pill-%1-hover").arg(QLatin1String(c.name)));

        // On the way out the shadow again switches before the clock moves, while fill and scale
        // need the full 0.15 s to return.
        test::hover(pill, false);
        EXPECT_EQ(pill.currentShadow(), c.restShadow);
        test::animationClock().advance(0.15);
        EXPECT_EQ(pill.fillColor(), c.rest);
        EXPECT_EQ(pill.scale(), 1.0);
    }
}

// Hover fill and shadow apply to a disabled pill too; only the growth is held back. The scale is
// read after the full 0.15 s, when an enabled pill would stand at 1.02.
TEST(PillButton, DisabledPillFollowsThePointerButNeverGrows)
{
    PillButton pill(QStringLiteral("Sign In"), Style::Primary, Size::Small);
    pill.setEnabled(false);
    test::hover(pill);
    test::animationClock().advance(0.15);
    EXPECT_EQ(pill.fillColor(), SayveloColor::ctaBackgroundHover.color());
    EXPECT_EQ(pill.currentShadow(), shadowCardHover());
    EXPECT_EQ(pill.scale(), 1.0);
    test::shoot(pill, QStringLiteral("pill-primary-disabled"));
    test::hover(pill, false);
    test::animationClock().advance(0.15);
}

// Each of the three sizes is tried with all four styles. The padding is half the height in every
// size (14 of 28, 18 of 36, 22 of 44), so the text starts where the round cap ends.
TEST(PillButton, SizesFollowTheSizeNotTheStyle)
{
    struct Case {
        Size size;
        int height;
        int padding;
        int pixelSize;
    };
    for (const Case c : {Case{Size::Small, 28, 14, 11}, Case{Size::Medium, 36, 18, 13},
                         Case{Size::Large, 44, 22, 13}}) {
        for (Style style : {Style::Primary, Style::Secondary, Style::Destructive, Style::Ghost}) {
            SCOPED_TRACE(c.height);
            PillButton pill(QStringLiteral("Save"), style, c.size);
            pill.resize(pill.sizeHint());
            const QRectF capsule = pill.capsuleRect();
            EXPECT_EQ(capsule.height(), c.height);
            EXPECT_EQ(pill.font().pixelSize(), c.pixelSize);
            EXPECT_EQ(pill.font().weight(), QFont::DemiBold);
            // Measuring with the pill's own font keeps the check independent of the installed
            // fonts. A text 30 wide in a Medium pill, for example, gives 30 + 2 * 18 = 66; the
            // tolerance of 1 absorbs rounding.
            const int text = QFontMetrics(pill.font()).horizontalAdvance(QStringLiteral("Save"));
            EXPECT_NEAR(capsule.width(), text + 2 * c.padding, 1.0);
        }
    }
}

TEST(PillButton, TitleIsShownVerbatimWithASymbol)
{
    // Qt buttons read an ampersand in their text as a mnemonic, which would hide it and create
    // Alt+D here.
    PillButton plain(QStringLiteral("R&D"), Style::Secondary, Size::Small);
    EXPECT_EQ(plain.title(), QStringLiteral("R&D"));
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("R&D"));
    EXPECT_TRUE(plain.shortcut().isEmpty()) << "no mnemonic from the ampersand";

    PillButton google(QStringLiteral("Continue with Google"), Style::Secondary, Size::Small);
    const int without = google.sizeHint().width();
    google.setSymbol(QStringLiteral("g.circle"));
    EXPECT_GT(google.sizeHint().width(), without);
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->addWidget(&google);
    auto *save = new PillButton(QStringLiteral("Save"), Style::Primary, Size::Small);
    layout->addWidget(save);
    test::shoot(row, QStringLiteral("pill-row"));
    // google lives on the stack, but the layout made it a child of row. row is declared later and
    // so destroyed first, and it would delete google as its child. Clearing the parent prevents
    // that; save stays behind and is freed by row.
    layout->removeWidget(&google);
    google.setParent(nullptr);
}

} // namespace
} // namespace sayvelo
