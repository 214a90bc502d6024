// The Coming Soon card: its size follows its texts, nothing is cut off, it stays centred.
#include "Main/ComingSoonOverlay.hpp"
#include "Main/MainDetail.hpp"

#include "WindowTestSupport.hpp"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Lays out the overlay at fixed sizes and checks the card through subtitleLines and cardRect,
// without reading pixels. Long subtitles must wrap and make the card taller at a capped width,
// while short ones shrink it around its centre.
TEST(ComingSoonOverlay, LongSubtitleWrapsWithin320AndTheCardGrows)
{
    ComingSoonOverlay fixed(MainDetail::comingSoonTitle(), MainDetail::comingSoonSubtitle());
    fixed.resize(800, 600);
    const QStringList lines = fixed.subtitleLines();
    EXPECT_GE(lines.size(), 2);
    // Joining the lines with single spaces must give back the whole subtitle, so wrapping loses no
    // word.
    EXPECT_EQ(lines.join(QLatin1Char(' ')), MainDetail::comingSoonSubtitle());
    // Every line within 320 plus the 36-pixel sides.
    EXPECT_LE(fixed.cardRect().width(), 320 + 2 * 36);

    ComingSoonOverlay longer(QStringLiteral("Coming Soon"), MainDetail::comingSoonSubtitle() +
                                                                QStringLiteral(" ") +
                                                                MainDetail::comingSoonSubtitle());
    longer.resize(800, 600);
    EXPECT_GT(longer.subtitleLines().size(), lines.size());
    EXPECT_GT(longer.cardRect().height(), fixed.cardRect().height());
    // The doubled subtitle adds height alone; the width has already been settled by wrapping.
    EXPECT_EQ(longer.cardRect().width(), fixed.cardRect().width());
    test::saveScreenshot(fixed, QStringLiteral("coming-soon"));
}

TEST(ComingSoonOverlay, ShortTextsGiveANarrowerCentredCard)
{
    ComingSoonOverlay card(QStringLiteral("Soon"), QStringLiteral("Later."));
    card.resize(900, 700);
    const QRect rect = card.cardRect();
    EXPECT_LT(rect.width(), 320);
    EXPECT_EQ(card.subtitleLines(), QStringList{QStringLiteral("Later.")});
    // The middle of 900 by 700 is (450, 350). One pixel is allowed because QRect rounds its
    // centre: a 200-wide card from 350 to 549 has its centre at 449.
    EXPECT_NEAR(rect.center().x(), 450, 1);
    EXPECT_NEAR(rect.center().y(), 350, 1);
    // Texts are shown as written, never as markup.
    ComingSoonOverlay markup(QStringLiteral("<b>x</b>"), QStringLiteral("<i>y</i>"));
    EXPECT_EQ(markup.subtitleLines(), QStringList{QStringLiteral("<i>y</i>")});
}

} // namespace
} // namespace sayvelo
