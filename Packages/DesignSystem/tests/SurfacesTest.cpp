// Cards, glass, pages, dividers, settings groups, info cards and badges.
#include "DesignTestSupport.hpp"

#include <DesignSystem/GlassSurface.hpp>
#include <DesignSystem/HairlineDivider.hpp>
#include <DesignSystem/SayveloCard.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloPage.hpp>
#include <DesignSystem/SayveloType.hpp>
#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsInfoCard.hpp>
#include <DesignSystem/StatusBadge.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Renders cards, glass, pages, dividers, groups and badges onto paper and checks positions and
// single pixels against colours worked out by hand. fixedBox supplies content of an exact size
// without a parent, which the tests hand to a surface, layout or group. surfaceCentre rebuilds the
// colour a translucent surface should show at its centre, and the card and glass tests share it.
// Geometry is read only after rendering or showing, because that is when the layouts have placed
// their children.
QWidget *fixedBox(int width, int height)
{
    auto *box = new QWidget;
    box->setFixedSize(width, height);
    return box;
}

// The colour well inside a surface over paper: the surface is translucent, so the full
// strength of its shadow shows through the tint, then the material lies over both.
QColor surfaceCentre(const SurfaceFill &fill)
{
    const ShadowStyle shadow = shadowCard();
    // Two shadow layers stack like translucent sheets: the second covers only what the first lets
    // through. Opacities of 0.1 and 0.2, for example, give 0.1 + 0.2 * 0.9 = 0.28, not 0.3.
    const double shadowAlpha =
        shadow.first.opacity + shadow.second.opacity * (1 - shadow.first.opacity);
    QColor shade(Qt::black);
    shade.setAlphaF(float(shadowAlpha));
    const QColor shaded = test::over(shade, SayveloColor::paper.color());
    // Read from the inside out: the tint goes over the shaded paper, then the material over that.
    // Swapping the two gives another colour, since each layer hides part of what lies below it.
    return test::over(materialColor(fill.material).color(), test::over(fill.tint.color(), shaded));
}

TEST(SayveloCard, PaintsTintInsideBorderAndShadowBelowOnly)
{
    SayveloCard card(0);
    card.setContent(fixedBox(200, 80));
    const QImage image = test::shoot(card, QStringLiteral("card"));
    const QRect surface = card.surfaceRect().toRect();
    // Every later check picks its pixels relative to this rectangle, so a wrong size ends the test
    // here.
    ASSERT_EQ(surface.size(), QSize(200, 80)) << "padding 0 fits the content exactly";

    const QColor paper = SayveloColor::paper.color();
    const QPoint centre = surface.center();
    // The tolerance of 2 per comparison leaves room for rounding, as the painter blends the layers
    // one after the other.
    EXPECT_TRUE(test::near(image.pixelColor(centre), surfaceCentre(cardFill()), 2));
    // The 1-pixel border lies inside the bounds: the top row of the surface carries the light
    // highlight, the bottom row the hairline, which is darker than the tint.
    const QColor bottomEdge = image.pixelColor(centre.x(), surface.bottom());
    EXPECT_LT(bottomEdge.value(), image.pixelColor(centre).value());
    EXPECT_FALSE(test::near(image.pixelColor(centre.x(), surface.top()), paper, 0));
    // The shadow darkens the paper just below the card and leaves it untouched above.
    EXPECT_LT(image.pixelColor(centre.x(), surface.bottom() + 2).value(), paper.value());
    // These comparisons are exact, unlike the one at the centre: above the card not even a trace
    // of shadow is allowed.
    EXPECT_EQ(image.pixelColor(centre.x(), 0), paper);
    EXPECT_EQ(image.pixelColor(centre.x(), surface.top() - 3), paper);
}

TEST(SayveloCard, PaddingSurroundsTheContent)
{
    SayveloCard card(16);
    auto *label = new QLabel(QStringLiteral("Nothing dictated yet"));
    card.setContent(label);
    test::renderOnPaper(card);
    const QRect surface = card.surfaceRect().toRect();
    EXPECT_EQ(label->geometry().left() - surface.left(), 16);
    EXPECT_EQ(label->geometry().top() - surface.top(), 16);
    // Both bottoms name the last pixel row inside their rectangle, so the difference is the
    // padding itself and needs no correction by one.
    EXPECT_EQ(surface.bottom() - label->geometry().bottom(), 16);
}

TEST(GlassSurface, StylesDifferInTintOnly)
{
    // Returns two samples for a style: the colour at the centre, and the pixel two rows below the
    // last surface row, where only the shadow falls on the paper.
    auto centreOf = [](GlassStyle style) {
        GlassSurface glass(style, 16);
        glass.setContent(fixedBox(120, 60));
        const QImage image = test::shoot(glass, QStringLiteral("glass-%1").arg(int(style)));
        const QRect surface = glass.surfaceRect().toRect();
        return std::make_pair(image.pixelColor(surface.center()),
                              image.pixelColor(surface.center().x(), surface.bottom() + 2));
    };
    const auto [whisper, whisperShadow] = centreOf(GlassStyle::Whisper);
    const auto [solid, solidShadow] = centreOf(GlassStyle::Solid);
    const QColor paper = SayveloColor::paper.color();
    // Each style is compared with the colour computed from its own fill, so the inequality below
    // cannot pass merely because one of them is drawn wrongly.
    EXPECT_TRUE(test::near(solid, surfaceCentre(glassFill(GlassStyle::Solid)), 2));
    EXPECT_TRUE(test::near(whisper, surfaceCentre(glassFill(GlassStyle::Whisper)), 2));
    EXPECT_NE(whisper, solid);
    EXPECT_EQ(whisperShadow, solidShadow) << "same shadow whatever the style";

    GlassSurface square(GlassStyle::Solid, 0);
    square.setContent(fixedBox(40, 40));
    const QImage image = test::renderOnPaper(square);
    const QRect surface = square.surfaceRect().toRect();
    EXPECT_FALSE(test::near(image.pixelColor(surface.topLeft()), paper, 0)) << "square corners";
}

TEST(SayveloPage, ColumnGrowsToItsMaximumAgainstTheLeadingEdge)
{
    struct Case {
        int windowWidth;
        int expectedColumn;
    };
    // The maximum of 600 applies to the content, and the padding of 24 is added on both sides: 648
    // in a window of 1000. A window of 400 is narrower than that, so the column takes all of it.
    for (const Case c : {Case{1000, 600 + 2 * 24}, Case{400, 400}}) {
        SCOPED_TRACE(c.windowWidth);
        SayveloPage page(600, 24);
        auto *card = new SayveloCard(16);
        card->setContent(new QLabel(QStringLiteral("Today")));
        page.addWidget(card);
        page.resize(c.windowWidth, 500);
        page.show();
        test::shoot(page, QStringLiteral("page-%1").arg(c.windowWidth), QSize(c.windowWidth, 500));
        // Spare width stays on the trailing side; the column is not centred.
        EXPECT_EQ(page.column()->x(), 0);
        EXPECT_EQ(page.column()->width(), c.expectedColumn);
        EXPECT_EQ(card->x(), 24);
        // Both paddings come off the column: 648 - 48 = 600 in the wide window and 400 - 48 = 352
        // in the narrow one.
        EXPECT_EQ(card->width(), c.expectedColumn - 48);
        EXPECT_EQ(card->y(), 24) << "a short page stays at the top";
    }
}

TEST(SayveloPage, TallContentScrollsAndItemsStack24Apart)
{
    SayveloPage page(600, 24);
    QWidget *first = fixedBox(300, 400);
    QWidget *second = fixedBox(300, 400);
    page.addWidget(first);
    page.addWidget(second);
    // The two items and the gap alone need 400 + 24 + 400 = 824, well over the height of 500, so
    // the page has to scroll.
    page.resize(800, 500);
    page.show();
    test::shoot(page, QStringLiteral("page"), QSize(800, 500));
    // y plus height is the first row below the item, so this is the exact gap.
    EXPECT_EQ(second->y() - (first->y() + first->height()), 24);
    EXPECT_EQ(first->x(), 24) << "fixed-width items sit at the leading edge";
    EXPECT_TRUE(page.verticalScrollBar()->isVisible());
    EXPECT_GT(page.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(page.verticalScrollBar()->value(), 0);
}

TEST(HairlineDivider, IsOnePixelAcrossWhateverItIsGiven)
{
    QWidget row;
    auto *layout = new QVBoxLayout(&row);
    // Without this the layout's default margins would keep the horizontal divider from reaching
    // the full 300.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *horizontal = new HairlineDivider(HairlineDivider::Orientation::Horizontal);
    layout->addWidget(horizontal);
    auto *line = new QWidget;
    auto *lineLayout = new QHBoxLayout(line);
    auto *vertical = new HairlineDivider(HairlineDivider::Orientation::Vertical);
    // The boxes on either side give the line a height of at least 60, which the vertical divider
    // then has to fill.
    lineLayout->addWidget(fixedBox(20, 60));
    lineLayout->addWidget(vertical);
    lineLayout->addWidget(fixedBox(20, 60));
    layout->addWidget(line);
    const QImage image = test::shoot(row, QStringLiteral("divider"), QSize(300, 120));
    EXPECT_EQ(horizontal->height(), 1);
    EXPECT_EQ(horizontal->width(), 300);
    EXPECT_EQ(vertical->width(), 1);
    EXPECT_GE(vertical->height(), 60);
    // The image shows the whole row, so the point has to be converted from the divider's
    // coordinates to those of row.
    const QPoint onLine = horizontal->mapTo(&row, QPoint(10, 0));
    // The expected colour is the hairline laid over the paper, because the token alone is not what
    // ends up on the screen.
    EXPECT_TRUE(test::near(image.pixelColor(onLine), test::over(SayveloColor::hairline.color(),
                                                                SayveloColor::paper.color())));
}

TEST(SettingsGroup, AbsentTitleAndFootnoteAddNothing)
{
    QWidget *content = fixedBox(200, 50);
    SettingsGroup bare(std::nullopt, std::nullopt, content);
    test::renderOnPaper(bare);
    EXPECT_EQ(bare.sizeHint().height(), 50);
    EXPECT_EQ(content->y(), 0);
    // Absent texts must create no label at all; an empty one could still take up spacing.
    EXPECT_EQ(bare.findChild<QLabel *>(), nullptr);

    QWidget *rows = fixedBox(200, 50);
    SettingsGroup full(QStringLiteral("Hotkey"),
                       QStringLiteral("Hold the key to dictate. Release it to paste. Tap mode "
                                      "starts and stops with two presses instead."),
                       rows);
    // The narrow width of 240 forces the long footnote to wrap, which the height check at the end
    // relies on.
    test::shoot(full, QStringLiteral("settings-group"), QSize(240, 200));
    auto *title = full.findChild<QLabel *>(QStringLiteral("groupTitle"));
    auto *footnote = full.findChild<QLabel *>(QStringLiteral("groupFootnote"));
    ASSERT_TRUE(title && footnote);
    EXPECT_EQ(title->font().pixelSize(), 14);
    // bottom() is the last row inside the title, hence the extra 1: a title ending at row 19 and
    // rows starting at 32 leave 32 - 19 - 1 = 12.
    EXPECT_EQ(rows->y() - title->geometry().bottom() - 1, 12);
    EXPECT_EQ(footnote->y() - rows->geometry().bottom() - 1, 12);
    EXPECT_TRUE(footnote->wordWrap());
    EXPECT_GT(footnote->height(), footnote->fontMetrics().height()) << "wraps onto several lines";
}

TEST(SettingsInfoCard, SpansTheWidthWithContentAtTheLeadingEdge)
{
    QWidget pane;
    auto *layout = new QVBoxLayout(&pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new QLabel(QStringLiteral("Local transcription runs on CPU."));
    auto *card = new SettingsInfoCard(text);
    layout->addWidget(card);
    test::shoot(pane, QStringLiteral("info-card"), QSize(420, 60));
    EXPECT_EQ(card->width(), 420);
    EXPECT_EQ(text->x(), 12);
    // The card stretches to 420, but its text must keep to its own width instead of being
    // stretched along with it.
    EXPECT_LT(text->width(), 300);
}

TEST(StatusBadge, KeepsItsNaturalWidthInANarrowParent)
{
    QWidget narrow;
    auto *layout = new QHBoxLayout(&narrow);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *badge = new StatusBadge(QStringLiteral("Pro plan, renews on 12 March"),
                                  StatusBadge::Tone::Positive);
    layout->addWidget(badge);
    // 60 is far less than the badge text needs, so a layout free to squeeze the badge would do so.
    narrow.resize(60, 30);
    narrow.show();
    // Runs the layout now instead of waiting for the event loop, so the width below is final.
    layout->activate();
    EXPECT_EQ(badge->width(), badge->sizeHint().width());
    // Guards against a hint that is itself too small, which the comparison above would not notice.
    EXPECT_GT(badge->width(), 150);
}

TEST(StatusBadge, EachToneDrawsInItsOwnColour)
{
    struct Case {
        StatusBadge::Tone tone;
        ColorToken color;
        const char *name;
    };
    const Case cases[] = {
        {StatusBadge::Tone::Positive, SayveloColor::statusOnline, "positive"},
        {StatusBadge::Tone::Warning, SayveloColor::statusBusy, "warning"},
        {StatusBadge::Tone::Negative, SayveloColor::recording, "negative"},
        {StatusBadge::Tone::Neutral, SayveloColor::muted, "neutral"},
    };
    // Each tone is checked twice: first the token that toneColor returns, then the pixels really
    // painted with it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusBadge::toneColor(c.tone), c.color);
        StatusBadge badge(QStringLiteral("Active"), c.tone);
        const QImage image =
            test::shoot(badge, QStringLiteral("badge-%1").arg(QLatin1String(c.name)));
        const int midY = image.height() / 2;
        // Along the middle row, pixel 12 falls on the dot and pixel 3 on the capsule to its left.
        // The capsule is the same colour at opacity 0.12, so it is compared after blending over
        // the paper.
        EXPECT_TRUE(test::near(image.pixelColor(12, midY), c.color.color(), 2)) << "the dot";
        EXPECT_TRUE(test::near(
            image.pixelColor(3, midY),
            test::over(c.color.withOpacity(0.12).color(), SayveloColor::paper.color()), 2))
            << "the faint capsule";
    }
}

} // namespace
} // namespace sayvelo
