// The drop-down chooser.
#include "DesignTestSupport.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/TesmarMenuPicker.hpp>

#include <QAccessible>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Pairs each stored value with the label shown for it. The tests rely on the order, since they
// reach menu items by index, and on the ampersand in the third label, which needs escaping in a
// menu.
PickerOptions providers()
{
    return {{QStringLiteral("openai"), QStringLiteral("OpenAI")},
            {QStringLiteral("groq"), QStringLiteral("Groq")},
            {QStringLiteral("rnd"), QStringLiteral("R&D endpoint")}};
}

// Changes the selection from both sides, through a menu item and through setSelection, and checks
// that value, label, check marks and signal count stay in step.
TEST(TesmarMenuPicker, ChoosingWritesTheSelectionAndAnOutsideChangeUpdatesTheLabel)
{
    TesmarMenuPicker picker(providers(), 260);
    picker.setSelection(QStringLiteral("openai"));
    // Attached after the first selection, so that one is not counted.
    QSignalSpy changes(&picker, &TesmarMenuPicker::selectionChanged);
    EXPECT_EQ(picker.currentLabel(), QStringLiteral("OpenAI"));

    // The same action pointers are used to the end of the test, so the picker must update its menu
    // items in place and not rebuild them when the selection changes.
    const QList<QAction *> items = picker.menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0]->isChecked());
    // Triggering the action chooses the option without opening the menu, and the new selection is
    // in place when the call returns.
    items[1]->trigger();
    EXPECT_EQ(picker.selection().toString(), QStringLiteral("groq"));
    EXPECT_EQ(picker.currentLabel(), QStringLiteral("Groq"));
    EXPECT_TRUE(items[1]->isChecked());
    ASSERT_EQ(changes.count(), 1);

    picker.setSelection(QStringLiteral("rnd"));
    EXPECT_EQ(picker.currentLabel(), QStringLiteral("R&D endpoint"));
    // In a Qt menu a single ampersand marks a shortcut letter and a doubled one is drawn as one.
    // The picker's own label keeps the single form.
    EXPECT_EQ(items[2]->text(), QStringLiteral("R&&D endpoint")) << "shown verbatim in the menu";
    EXPECT_FALSE(picker.menu()->isVisible());
    // Choosing the current value again is silent. The two signals counted are openai to groq and
    // groq to rnd.
    picker.setSelection(QStringLiteral("rnd"));
    EXPECT_EQ(changes.count(), 2);

    // A value that matches no option is accepted: the label turns empty and no item stays checked.
    picker.setSelection(QStringLiteral("gone"));
    EXPECT_EQ(picker.currentLabel(), QString());
    for (QAction *item : items)
        EXPECT_FALSE(item->isChecked());
}

// Name and value come from different places: the name is the one set on the widget, the value is
// the label of the selected option and not its stored key.
TEST(TesmarMenuPicker, ReadsAsAComboBoxNamedByItsRow)
{
    TesmarMenuPicker picker(providers());
    picker.setAccessibleName(QStringLiteral("Provider"));
    picker.setSelection(QStringLiteral("groq"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&picker);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Provider"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Groq"));
}

// Compares a picker built with a width limit and one without in rows of equal size, then drives
// the first with the pointer.
TEST(TesmarMenuPicker, ClickOpensTheMenuAndWidthRespectsTheBound)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bounded = new TesmarMenuPicker(providers(), 260);
    bounded->setSelection(QStringLiteral("groq"));
    layout->addWidget(bounded);
    test::renderOnPaper(row, QSize(600, 40));
    // The row offers 600 pixels and has no margins, so the limit of 260 is what holds the width.
    // The picker without a limit below takes all 600.
    EXPECT_EQ(bounded->width(), 260);

    QWidget other;
    auto *otherLayout = new QHBoxLayout(&other);
    otherLayout->setContentsMargins(0, 0, 0, 0);
    auto *free = new TesmarMenuPicker(providers());
    otherLayout->addWidget(free);
    test::renderOnPaper(other, QSize(600, 40));
    EXPECT_EQ(free->width(), 600);

    row.show();
    test::hover(*bounded);
    // The border fades on the animation clock, so the hover colour is reached only after this
    // step. The way back after the pointer leaves takes the same 0.15.
    test::animationClock().advance(0.15);
    EXPECT_EQ(bounded->borderColor(), SayveloColor::accent.withOpacity(0.5).color());
    test::shoot(row, QStringLiteral("menu-picker-hover"), QSize(300, 40));
    test::hover(*bounded, false);
    test::animationClock().advance(0.15);
    EXPECT_EQ(bounded->borderColor(), SayveloColor::hairline.color());
    test::shoot(row, QStringLiteral("menu-picker"), QSize(300, 40));

    QTest::mouseClick(bounded, Qt::LeftButton, {}, QPoint(20, bounded->height() / 2));
    // The click must return with the menu open. A menu that blocked until it was dismissed would
    // never let the test get here.
    EXPECT_TRUE(bounded->menu()->isVisible());
    // An open popup holds on to mouse and keyboard input, so it is closed before the row and its
    // picker go away.
    bounded->menu()->close();
}

} // namespace
} // namespace sayvelo
