// Timing curves and transitions on the manual animation clock.
#include "DesignTestSupport.hpp"

#include <DesignSystem/Motion.hpp>
#include <DesignSystem/Transition.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks the easing curve, the spring and Transition against exact times. The Transition tests
// advance the shared manual clock by hand; elapsed time counts from the animateTo call, so time
// spent by earlier tests does not matter.
TEST(Motion, EaseInOutIsSlowAtBothEndsAndSymmetric)
{
    EXPECT_EQ(easeInOut(0), 0);
    EXPECT_EQ(easeInOut(1), 1);
    EXPECT_NEAR(easeInOut(0.5), 0.5, 1e-9);
    EXPECT_NEAR(easeInOut(1), 1, 1e-9);
    EXPECT_LT(easeInOut(0.1), 0.1);
    EXPECT_GT(easeInOut(0.9), 0.9);
    EXPECT_NEAR(easeInOut(0.3) + easeInOut(0.7), 1, 1e-9);
    EXPECT_NEAR(easeInOut(-1), 0, 1e-9);
    EXPECT_NEAR(easeInOut(2), 1, 1e-9);
}

TEST(Motion, UnderdampedSpringOvershootsAndSettles)
{
    const Spring toggle{0.28, 0.78};
    double peak = 0;
    // Samples the first half second in steps of a millisecond to find the overshoot.
    for (double t = 0; t < 0.5; t += 0.001)
        peak = std::max(peak, springPosition(toggle, t));
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.05);
    const double settle = settleDuration(toggle);
    EXPECT_GT(settle, 0.2);
    EXPECT_LT(settle, 1.0);
    EXPECT_NEAR(springPosition(toggle, settle), 1, 0.002);
    // The spring itself is only within 0.002 of 1 here, but motionPosition must give exactly 1 so
    // a transition can end on its target.
    EXPECT_EQ(motionPosition(Motion{toggle}, settle), 1);
    EXPECT_EQ(motionPosition(Motion{EaseInOut{0.15}}, 0.15), 1);
    EXPECT_LT(motionPosition(Motion{EaseInOut{0.15}}, 0.149), 1);
}

TEST(Transition, ReachesItsTargetExactlyAtTheEndOfTheMotion)
{
    Transition hover(0);
    QSignalSpy changes(&hover, &Transition::valueChanged);
    hover.animateTo(1, kHoverMotion);
    EXPECT_TRUE(hover.isRunning());
    // Half of the 0.15 seconds, where the symmetric curve stands at 0.5.
    test::animationClock().advance(0.075);
    EXPECT_NEAR(hover.value(), 0.5, 1e-6);
    test::animationClock().advance(0.074);
    EXPECT_LT(hover.value(), 1);
    test::animationClock().advance(0.001);
    EXPECT_EQ(hover.value(), 1);
    EXPECT_FALSE(hover.isRunning());
    // One change for each of the three advances; animateTo itself emits none.
    EXPECT_EQ(changes.count(), 3);
}

TEST(Transition, RetargetingStartsFromWhereItStandsAndSetValueJumps)
{
    Transition knob(0);
    knob.animateTo(1, kHoverMotion);
    test::animationClock().advance(0.075);
    knob.animateTo(0, kHoverMotion);
    // Retargeting keeps the value at 0.5, and the way back takes the full 0.15 seconds again.
    EXPECT_NEAR(knob.value(), 0.5, 1e-6);
    test::animationClock().advance(0.15);
    EXPECT_EQ(knob.value(), 0);

    knob.animateTo(1, Spring{0.26, 0.82});
    knob.setValue(0.25);
    EXPECT_FALSE(knob.isRunning());
    // A spring still running would move the value during this second.
    test::animationClock().advance(1);
    EXPECT_EQ(knob.value(), 0.25);
    EXPECT_FALSE(test::animationClock().hasRunningAnimations());
}

} // namespace
} // namespace sayvelo
