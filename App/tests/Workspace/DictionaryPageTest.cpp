// The custom dictionary page: the field, Add, the rows, the budget line and a failed write.
#include "WorkspaceTestSupport.hpp"
#include "WindowTestSupport.hpp"

#include <Workspace/DictionaryPage.hpp>

#include <Workspace/DictionaryModel.hpp>

#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using Words = std::vector<std::string>;

// Reads the palette role that a label draws its text with, so the colour can be checked without
// rendering the page.
QColor textColor(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

// Sends real key events, so the page reacts as it does to a user. Text already in the field stays,
// so a caller that wants a fresh draft has to clear it first.
void type(DictionaryPage &page, const QString &text)
{
    page.field()->setFocus();
    QTest::keyClicks(page.field(), text);
}

TEST(DictionaryPage, EmptyPageThenAddByReturnAndByButton)
{
    test::DictionaryFixture f;
    DictionaryPage page(*f.settings, f.worker);
    page.resize(760, 520);
    // isVisible() is false for children of a window that is not shown, so the visibility checks
    // below depend on this call.
    page.show();
    f.settle();
    EXPECT_TRUE(page.emptyText()->isVisible());
    EXPECT_EQ(page.emptyText()->text(), "No entries yet. Add one above.");
    EXPECT_EQ(page.budgetLine()->text(), "0 of ~800 characters used");
    EXPECT_EQ(page.field()->placeholderText(), "e.g. Quenwick");

    type(page, "   ");
    EXPECT_FALSE(page.addButton()->isEnabled()) << "a blank draft leaves Add disabled";
    // isEnabledTo() ignores the parent and what lies above it, so it stays true when only an
    // ancestor is disabled.
    EXPECT_TRUE(page.addButton()->isEnabledTo(page.addButton()->parentWidget()))
        << "through its container, not its own flag";
    QTest::keyClick(page.field(), Qt::Key_Return);
    f.settle();
    EXPECT_TRUE(page.shownEntries().isEmpty());
    EXPECT_EQ(page.field()->text(), "   ");

    // The refused draft of three spaces is still in the field and would become part of the next
    // word.
    page.field()->clear();
    type(page, "abc");
    QTest::keyClick(page.field(), Qt::Key_Return);
    // There is no settle() before this line, so the field has to be empty as soon as Return is
    // handled. Otherwise the second entry would be "abcdefgh".
    type(page, "defgh");
    ASSERT_TRUE(page.addButton()->isEnabled());
    // The click is aimed at the centre of the capsule, not at the widget's own centre, which QTest
    // uses by default.
    QTest::mouseClick(page.addButton(), Qt::LeftButton, {},
                      page.addButton()->capsuleRect().center().toPoint());
    f.settle();
    EXPECT_EQ(page.shownEntries(), (QStringList{"abc", "defgh"}));
    EXPECT_EQ(page.field()->text(), "");
    EXPECT_FALSE(page.emptyText()->isVisible());
    EXPECT_EQ(page.budgetLine()->text(), "10 of ~800 characters used");
    EXPECT_EQ(f.stored(), (Words{"abc", "defgh"}));
}

TEST(DictionaryPage, BudgetLineTurnsToTheRecordingColourPastEightHundred)
{
    test::DictionaryFixture f;
    // 400 + 2 + 398 = 800, the last value that keeps the muted colour.
    f.store({std::string(400, 'a'), std::string(398, 'b')});
    DictionaryPage page(*f.settings, f.worker);
    f.settle();
    EXPECT_EQ(page.budgetLine()->text(), "800 of ~800 characters used");
    EXPECT_EQ(textColor(page.budgetLine()), SayveloColor::muted.color());

    // Taking out the second entry leaves 400 characters. With 399 typed in its place the sum is
    // 400 + 2 + 399 = 801.
    page.model().remove(1);
    f.settle();
    type(page, std::string(399, 'b').c_str());
    QTest::keyClick(page.field(), Qt::Key_Return);
    f.settle();
    EXPECT_EQ(page.budgetLine()->text(), "801 of ~800 characters used");
    EXPECT_EQ(textColor(page.budgetLine()), SayveloColor::recording.color());
}

// Removing row 1 moves "Tesmar" from position 2 to 1. A button that held on to its first position,
// 2, would remove "Drift" on the second click.
TEST(DictionaryPage, EachRemoveActsOnItsRowAtTheTimeOfTheClick)
{
    test::DictionaryFixture f;
    f.store({"Quenwick", "Sayvelo", "Tesmar", "Drift"});
    DictionaryPage page(*f.settings, f.worker);
    page.resize(760, 520);
    page.show();
    f.settle();
    ASSERT_EQ(page.removeButtons().size(), 4u);
    test::saveScreenshotOnPaper(page, "dictionary-page");

    const auto click = [&](std::size_t row) {
        // The button is looked up for each click, so it belongs to the row shown now and not to
        // one from before the last removal.
        PillButton *remove = page.removeButtons().at(row);
        QTest::mouseClick(remove, Qt::LeftButton, {}, remove->capsuleRect().center().toPoint());
        f.settle();
    };
    click(1);
    EXPECT_EQ(page.shownEntries(), (QStringList{"Quenwick", "Tesmar", "Drift"}));
    EXPECT_EQ(f.stored(), (Words{"Quenwick", "Tesmar", "Drift"}));
    click(1); // the row now holding "Tesmar"
    EXPECT_EQ(page.shownEntries(), (QStringList{"Quenwick", "Drift"}));
    EXPECT_EQ(f.stored(), (Words{"Quenwick", "Drift"}));
}

TEST(DictionaryPage, AFailedWriteIsShownAndTheRowsGoBack)
{
    test::DictionaryFixture f;
    f.store({"Quenwick"});
    DictionaryPage page(*f.settings, f.worker);
    page.resize(760, 520);
    page.show();
    f.settle();
    EXPECT_FALSE(page.errorLine()->isVisible());

    f.defaults->failWrites = true;
    type(page, "Tesmar");
    QTest::keyClick(page.field(), Qt::Key_Return);
    f.settle();
    EXPECT_EQ(page.shownEntries(), QStringList{"Quenwick"});
    EXPECT_TRUE(page.errorLine()->isVisible());
    // Only the page's own prefix is checked, since the rest of the line comes from the error.
    EXPECT_TRUE(page.errorLine()->text().startsWith("The dictionary could not be saved:"))
        << page.errorLine()->text().toStdString();
    test::saveScreenshotOnPaper(page, "dictionary-page-write-failed");

    f.defaults->failWrites = false;
    // The field is empty after the failed attempt, so the whole word is typed again. The
    // successful write then hides the error line.
    type(page, "Tesmar");
    QTest::keyClick(page.field(), Qt::Key_Return);
    f.settle();
    EXPECT_EQ(page.shownEntries(), (QStringList{"Quenwick", "Tesmar"}));
    EXPECT_FALSE(page.errorLine()->isVisible());
}

} // namespace
} // namespace sayvelo
