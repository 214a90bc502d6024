// The dictation panel's placement and fades, on a manual animation clock.
#include "WindowTestSupport.hpp"

#include <DesignSystem/AnimationClock.hpp>
#include <Overlays/DictationOverlayPanel.hpp>
#include <Overlays/FloatingPanel.hpp>

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Steps a manual clock through the panel's fades, so opacity and visibility can be read at exact
// moments without waiting. The tests rely on a fade-in of 0.25 s and a fade-out of 0.3 s. A panel
// that is still visible, even half faded, keeps its position when shown again, while one that has
// been fully hidden is placed afresh.
class DictationOverlayPanelTest : public test::QtApplicationTest {
protected:

    double opacity() const { return overlay.panel().windowOpacity(); }

    ManualAnimationClock clock;
    // Declared after the clock it points to, so it is built later and destroyed first.
    DictationOverlayPanel overlay{&clock};
};

TEST_F(DictationOverlayPanelTest, ShowPlacesThePanelAtTheBottomCentreAndFadesItIn)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    overlay.show();
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.panel().size(), QSize(540, 82));
    // QRect::bottom() is the last row inside the area, hence the + 1. On a 1920 × 1080 area at the
    // origin this gives (690, 918), an 80 pixel gap below the panel.
    EXPECT_EQ(overlay.panel().pos(),
              QPoint(area.x() + (area.width() - 540) / 2, area.bottom() + 1 - 80 - 82));
    EXPECT_DOUBLE_EQ(opacity(), 0);
    clock.advance(0.125);
    // Ease-out: past half-way at half the time.
    EXPECT_GT(opacity(), 0.5);
    EXPECT_LT(opacity(), 1);
    clock.advance(0.125);
    EXPECT_DOUBLE_EQ(opacity(), 1);
    EXPECT_FALSE(clock.hasRunningAnimations());
}

TEST_F(DictationOverlayPanelTest, HideFadesOutThenHidesAndRestoresFullOpacity)
{
    overlay.show();
    clock.advance(0.25);
    overlay.hide();
    EXPECT_TRUE(overlay.isVisible());
    clock.advance(0.15);
    // Ease-in: less than half gone at half the time.
    EXPECT_GT(opacity(), 0.5);
    EXPECT_LT(opacity(), 1);
    // 0.299 s in, the panel must still be up; the last millisecond completes the 0.3 s and hides
    // it.
    clock.advance(0.149);
    EXPECT_TRUE(overlay.isVisible());
    clock.advance(0.001);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_DOUBLE_EQ(opacity(), 1);
    EXPECT_FALSE(clock.hasRunningAnimations());
}

TEST_F(DictationOverlayPanelTest, AShowDuringTheFadeOutKeepsThePanelWhereItStands)
{
    overlay.show();
    clock.advance(0.25);
    overlay.panel().move(12, 34); // dragged by the user
    overlay.hide();
    clock.advance(0.2);
    const double faded = opacity();
    overlay.show();
    EXPECT_EQ(overlay.panel().pos(), QPoint(12, 34));
    clock.advance(0.1);
    EXPECT_GT(opacity(), faded);
    // Far longer than the 0.1 s the fade-out had left, so a hide that was still pending would show
    // up here.
    clock.advance(1.0);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_DOUBLE_EQ(opacity(), 1);
}

TEST_F(DictationOverlayPanelTest, AVisiblePanelIsNeitherMovedNorFadedAgain)
{
    overlay.show();
    clock.advance(0.25);
    overlay.panel().move(12, 34);
    overlay.show();
    EXPECT_EQ(overlay.panel().pos(), QPoint(12, 34));
    EXPECT_DOUBLE_EQ(opacity(), 1);
    EXPECT_FALSE(overlay.isFading());
}

TEST_F(DictationOverlayPanelTest, ADraggedPanelReturnsToItsPlaceWhenShownAfterBeingHidden)
{
    overlay.show();
    clock.advance(0.25);
    const QPoint home = overlay.panel().pos();
    overlay.panel().move(12, 34);
    overlay.hide();
    // Lets the fade-out finish, so the next show starts from a hidden panel and places it again.
    clock.advance(0.3);
    overlay.hide(); // already hidden: nothing happens
    EXPECT_FALSE(overlay.isFading());
    overlay.show();
    EXPECT_EQ(overlay.panel().pos(), home);
}

} // namespace
} // namespace sayvelo
