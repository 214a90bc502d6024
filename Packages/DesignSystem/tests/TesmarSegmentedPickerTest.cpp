// The segmented control.
#include "DesignTestSupport.hpp"

#include <DesignSystem/Motion.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/TesmarSegmentedPicker.hpp>

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// The order matters: the tests address segments as 0, 1 and 2, and the arrow keys walk the options
// in this sequence.
PickerOptions modes()
{
    return {{QStringLiteral("push"), QStringLiteral("Push to talk")},
            {QStringLiteral("tap"), QStringLiteral("Tap")},
            {QStringLiteral("auto"), QStringLiteral("Automatic")}};
}

// Checks the geometry at rest, then a choice by click, which slides the capsule, and a choice by
// code, which moves it at once.
TEST(TesmarSegmentedPicker, SegmentsShareTheWidthAndTheCapsuleSlidesToTheChoice)
{
    TesmarSegmentedPicker picker(modes());
    picker.setSelection(QStringLiteral("push"));
    picker.resize(300, picker.sizeHint().height());
    picker.show();
    // An inset of 3 at each end and two gaps of 4 come off the width before it is divided: (300 -
    // 6 - 8) / 3 is about 95.33. Segments have equal widths whatever the length of their labels.
    const double share = (300 - 2 * 3 - 2 * 4) / 3.0;
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(picker.segmentRect(i).width(), share) << i;
    EXPECT_EQ(picker.selectionCapsuleRect(), picker.segmentRect(0));
    test::shoot(picker, QStringLiteral("segmented"), picker.size());

    QSignalSpy changes(&picker, &TesmarSegmentedPicker::selectionChanged);
    // The selection and its signal change with the click itself. Only the capsule waits for the
    // clock.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(2).center().toPoint());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(picker.selection().toString(), QStringLiteral("auto"));
    // Partway through the slide the capsule must have left the first segment without having
    // reached the third.
    test::animationClock().advance(0.08);
    const QRectF moving = picker.selectionCapsuleRect();
    EXPECT_GT(moving.x(), picker.segmentRect(0).x());
    EXPECT_LT(moving.x(), picker.segmentRect(2).x());
    // Advancing by the full settling time of the spring brings the capsule to rest. The next check
    // compares for equality, so the animation has to end exactly on the segment.
    test::animationClock().advance(settleDuration(Spring{0.26, 0.82}));
    EXPECT_EQ(picker.selectionCapsuleRect(), picker.segmentRect(2));
    EXPECT_EQ(picker.labelColor(2), QColor(Qt::white));
    EXPECT_EQ(picker.labelColor(0), SayveloColor::ink.color());
    test::shoot(picker, QStringLiteral("segmented-moved"), picker.size());

    // A click in the corner of a segment's box, outside its capsule, chooses nothing.
    QTest::mouseClick(&picker, Qt::LeftButton, {},
                      (picker.segmentRect(1).topLeft() + QPointF(1, 1)).toPoint());
    // The count is still the one from the first click. A segment's rounded shape decides what it
    // accepts, not its bounding box.
    EXPECT_EQ(changes.count(), 1);

    picker.setSelection(QStringLiteral("tap"));
    // No clock step comes before this check, so an animated move would still show the old
    // position.
    EXPECT_EQ(picker.selectionCapsuleRect(), picker.segmentRect(1)) << "outside changes jump";
}

// Moves the selection by keyboard from the middle option to the end and back, and reads the result
// through the accessibility interface.
TEST(TesmarSegmentedPicker, ArrowKeysChooseAndTheValueIsTheChosenLabel)
{
    TesmarSegmentedPicker picker(modes());
    picker.setAccessibleName(QStringLiteral("Activation"));
    picker.setSelection(QStringLiteral("tap"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&picker);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::PageTabList);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Activation"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Tap"));
    QTest::keyClick(&picker, Qt::Key_Right);
    EXPECT_EQ(picker.selection().toString(), QStringLiteral("auto"));
    // A second Right on the last segment neither wraps round to the first nor clears the choice.
    QTest::keyClick(&picker, Qt::Key_Right);
    EXPECT_EQ(picker.selection().toString(), QStringLiteral("auto")) << "stops at the last";
    QTest::keyClick(&picker, Qt::Key_Left);
    // The interface was obtained before the key presses, so its value has to be read from the
    // picker on each request.
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Tap"));
}

// Covers selections and option lists that do not map to exactly one segment.
TEST(TesmarSegmentedPicker, UnmatchedDuplicateAndEmptyOptions)
{
    TesmarSegmentedPicker picker(modes());
    picker.resize(300, picker.sizeHint().height());
    picker.setSelection(QStringLiteral("none of them"));
    // Without a match there is no capsule to draw, and all labels keep the ordinary ink colour.
    EXPECT_TRUE(picker.selectionCapsuleRect().isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(picker.labelColor(i), SayveloColor::ink.color());

    // Options are matched by value, so two that share the value 1 both count as chosen and both
    // get the white label.
    TesmarSegmentedPicker twins(
        {{1, QStringLiteral("One")}, {1, QStringLiteral("Also one")}, {2, QStringLiteral("Two")}});
    twins.resize(300, twins.sizeHint().height());
    twins.setSelection(1);
    EXPECT_EQ(twins.labelColor(0), QColor(Qt::white));
    EXPECT_EQ(twins.labelColor(1), QColor(Qt::white));
    EXPECT_EQ(twins.labelColor(2), SayveloColor::ink.color());

    TesmarSegmentedPicker empty({});
    empty.resize(empty.sizeHint());
    // With no segments and no gaps only the two insets of 3 remain.
    EXPECT_EQ(empty.sizeHint().width(), 6);
    // A point that hits no segment gives -1, so callers must check before using the result as an
    // index.
    EXPECT_EQ(empty.segmentAt(QPointF(3, 10)), -1);
    EXPECT_TRUE(empty.selectionCapsuleRect().isEmpty());
}

} // namespace
} // namespace sayvelo
