// Section header, settings row, step indicator and waveform.
#include "DesignTestSupport.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SectionHeader.hpp>
#include <DesignSystem/SettingsRow.hpp>
#include <DesignSystem/StepIndicator.hpp>
#include <DesignSystem/TesmarToggle.hpp>
#include <DesignSystem/Waveform.hpp>

#include <QFontInfo>
#include <QLabel>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Renders small components and checks their child labels, geometry, colours and single pixels.
// Labels are looked up by object name, so renaming one in a component breaks these tests.
// Components are rendered before their child positions are read, and the step indicator's fade is
// stepped with the animation clock.
TEST(SectionHeader, TitleAloneOrWithCaption)
{
    SectionHeader bare(QStringLiteral("Upcoming"));
    test::shoot(bare, QStringLiteral("section-header"));
    auto *title = bare.findChild<QLabel *>(QStringLiteral("sectionTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(bare.findChild<QLabel *>(QStringLiteral("sectionCaption")), nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Upcoming"));
    EXPECT_EQ(title->font().pixelSize(), 18);
    // QFontInfo describes the font that was really resolved, while QFont would just repeat the
    // family that was asked for.
    EXPECT_TRUE(QFontInfo(title->font()).family().contains(QLatin1String("Serif")));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), SayveloColor::ink.color());
    // An absent caption must cost no height, not even spacing.
    EXPECT_EQ(bare.sizeHint().height(), title->sizeHint().height());

    // The caption contains tags on purpose: a QLabel left to detect the format itself would render
    // them as bold text.
    SectionHeader full(QStringLiteral("Dictionary"),
                       QStringLiteral("Words <b>Sayvelo</b> should know"));
    test::shoot(full, QStringLiteral("section-header-caption"));
    auto *caption = full.findChild<QLabel *>(QStringLiteral("sectionCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->textFormat(), Qt::PlainText) << "texts are shown verbatim";
    EXPECT_EQ(caption->font().pixelSize(), 11);
}

TEST(SettingsRow, LabelCaptionAndTrailingControl)
{
    auto *toggle = new TesmarToggle;
    SettingsRow row(QStringLiteral("Launch at login"), QStringLiteral("Starts with your session"),
                    toggle);
    test::shoot(row, QStringLiteral("settings-row"), QSize(360, 50));
    auto *label = row.findChild<QLabel *>(QStringLiteral("rowLabel"));
    ASSERT_NE(label, nullptr);
    // Pixels run from 0 to 359 in a row 360 wide, so the toggle touches the edge.
    EXPECT_EQ(toggle->geometry().right(), 359) << "the control sits at the trailing end";
    EXPECT_GE(toggle->x() - label->geometry().right(), 16);
    EXPECT_EQ(label->y(), 4);
}

TEST(StepIndicator, FillsDotsUpToTheCurrentStepAndCrossFades)
{
    StepIndicator steps(5, 2);
    const QColor accent = steps.palette().color(QPalette::Highlight);
    // Steps count from zero, so with step 2 the dots 0, 1 and 2 are filled and 3 and 4 are not.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(steps.dotColor(i) == accent, i <= 2) << i;
    EXPECT_LT(steps.dotColor(4).alphaF(), 0.3);
    // Five dots of 7 with four gaps of 4 between them make 35 + 16 = 51.
    EXPECT_EQ(steps.sizeHint(), QSize(5 * 7 + 4 * 4, 7));
    test::shoot(steps, QStringLiteral("step-indicator"));

    steps.setCurrentStep(3);
    // Half of the 0.2 s fade: dot 3 must match neither the filled colour nor the unfilled dot 4.
    test::animationClock().advance(0.1);
    EXPECT_NE(steps.dotColor(3), accent);
    EXPECT_NE(steps.dotColor(3), steps.dotColor(4)) << "half way through the fade";
    test::animationClock().advance(0.1);
    EXPECT_EQ(steps.dotColor(3), accent);

    // Zero steps need care: the width sum would give 0 * 7 - 1 * 4 = -4, yet the hint must be 0.
    // Steps out of range are accepted as well: -1 fills no dot and 7 fills all three.
    StepIndicator none(0, 0);
    EXPECT_EQ(none.sizeHint().width(), 0);
    StepIndicator before(3, -1);
    StepIndicator after(3, 7);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(before.dotColor(i), accent);
        EXPECT_EQ(after.dotColor(i), accent);
    }
}

TEST(Waveform, DrawsCentredBarsInItsFill)
{
    Waveform wave(20, SayveloColor::sayveloDeep, true);
    wave.setLevels({0.1f, 0.4f, 0.9f, 0.6f, 0.3f, 0.7f, 1.0f, 0.5f, 0.2f, 0.05f});
    const QImage image = test::shoot(wave, QStringLiteral("waveform"), QSize(200, 40));
    // Row 20 is the middle of the 40-high image. Column 4 falls inside a bar and column 9 between
    // two bars.
    EXPECT_TRUE(test::near(image.pixelColor(4, 20), SayveloColor::sayveloDeep.color(), 2));
    EXPECT_EQ(image.pixelColor(4, 2), SayveloColor::paper.color()) << "a short bar leaves its ends";
    EXPECT_EQ(image.pixelColor(9, 20), SayveloColor::paper.color()) << "the gap";

    Waveform flat(8, SayveloColor::sayveloDeep, false);
    // expandedTo turns the height of 0 into 1, so a waveform without levels is painted into a
    // single row of pixels.
    const QImage empty = test::renderOnPaper(flat, QSize(80, 0).expandedTo(QSize(80, 1)));
    EXPECT_FALSE(empty.isNull());
}

} // namespace
} // namespace sayvelo
