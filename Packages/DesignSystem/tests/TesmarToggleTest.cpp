// The on/off switch.
#include "DesignTestSupport.hpp"

#include <DesignSystem/Motion.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/TesmarToggle.hpp>

#include <QAccessible>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Pins the geometry and colours at rest. State set by code takes effect without the clock, so each
// check can follow directly.
TEST(TesmarToggle, KnobAndColoursInBothStates)
{
    TesmarToggle toggle(QStringLiteral("Clean up dictations"));
    // The knob is 18 across with a margin of 2, which fills the track height: 2 + 18 + 2 = 22.
    EXPECT_EQ(toggle.knobRect(), QRectF(2, 2, 18, 18));
    EXPECT_EQ(toggle.trackColor(), SayveloColor::paperElevated.color());
    EXPECT_EQ(toggle.trackBorderColor(), SayveloColor::hairline.color());
    test::shoot(toggle, QStringLiteral("toggle-off"));

    QSignalSpy changes(&toggle, &TesmarToggle::isOnChanged);
    toggle.setOn(true);
    EXPECT_EQ(toggle.knobRect(), QRectF(20, 2, 18, 18)) << "a change from elsewhere jumps";
    // QRectF::right() is x plus width, here 20 + 18 = 38, which leaves the same margin of 2 in a
    // track 40 wide.
    EXPECT_EQ(toggle.knobRect().right(), 38);
    EXPECT_EQ(toggle.trackColor(), SayveloColor::accent.color());
    EXPECT_EQ(toggle.trackBorderColor(), SayveloColor::accent.color());
    toggle.setOn(true);
    EXPECT_EQ(changes.count(), 1) << "no signal without a change";
    const QImage on = test::shoot(toggle, QStringLiteral("toggle-on"));
    // The first sample lies at mid height to the left of the knob and shows the track. The second
    // is the centre of the knob: 20 + 9 = 29 across and 2 + 9 = 11 down.
    EXPECT_TRUE(test::near(on.pixelColor(5, 11), SayveloColor::accent.color(), 2));
    EXPECT_EQ(on.pixelColor(29, 11), QColor(Qt::white));
}

// Tells a click apart from a change by code: the state flips at once, but the knob travels on the
// animation clock.
TEST(TesmarToggle, AClickFlipsOnceAndTheKnobSprings)
{
    TesmarToggle toggle;
    toggle.show();
    QSignalSpy changes(&toggle, &TesmarToggle::isOnChanged);
    // (0, 0) would mean "the centre" to QTest.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(1, 1));
    // The last pixel of the 40 by 22 widget. It lies inside the rectangle but outside the rounded
    // end of the track.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(39, 21));
    EXPECT_EQ(changes.count(), 0) << "corners outside the capsule";

    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(20, 11));
    ASSERT_EQ(changes.count(), 1);
    // The signal carries the new state, not the old one.
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(toggle.knobRect().x(), 2) << "the spring starts where the knob was";
    test::animationClock().advance(0.1);
    EXPECT_GT(toggle.knobRect().x(), 2);
    // The limit is half a pixel beyond the resting place of 20, which leaves room for a small
    // overshoot of the spring.
    EXPECT_LT(toggle.knobRect().x(), 20.5);
    test::animationClock().advance(settleDuration(Spring{0.28, 0.78}));
    EXPECT_EQ(toggle.knobRect().x(), 20);

    // The clock stands still between these clicks, so the second one reverses the first before the
    // knob has moved. Each still sends its signal, which makes three with the earlier click.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(20, 11));
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(20, 11));
    test::animationClock().advance(1);
    EXPECT_TRUE(toggle.isOn()) << "two more clicks leave it as it was";
    EXPECT_EQ(changes.count(), 3);
}

// Runs once with a label and once without. An unlabelled toggle must report an empty name and
// otherwise behave the same.
TEST(TesmarToggle, ReadsAsACheckBoxWithAnOnOffValue)
{
    for (const QString &label : {QStringLiteral("Stream while speaking"), QString()}) {
        TesmarToggle toggle(label);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&toggle);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
        EXPECT_EQ(accessible->text(QAccessible::Name), label);
        EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("off"));
        EXPECT_FALSE(accessible->state().checked);
        toggle.setOn(true);
        // The interface was created while the toggle was off, so value and checked state must
        // follow the widget.
        EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("on"));
        EXPECT_TRUE(accessible->state().checked);
        // Toggling through accessibility goes the same way as a user's flip and turns the switch
        // off again.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_FALSE(toggle.isOn());
    }
}

// A layout would normally stretch its only widget across the row. The toggle has to refuse this,
// because its knob positions assume a track of 40 by 22.
TEST(TesmarToggle, KeepsItsSizeInAWideRow)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *toggle = new TesmarToggle;
    layout->addWidget(toggle);
    test::renderOnPaper(row, QSize(400, 80));
    EXPECT_EQ(toggle->size(), QSize(40, 22));
}

} // namespace
} // namespace sayvelo
