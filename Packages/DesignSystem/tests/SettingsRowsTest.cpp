// The settings rows.
#include "DesignTestSupport.hpp"

#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SettingsPickerRow.hpp>
#include <DesignSystem/SettingsSegmentedRow.hpp>
#include <DesignSystem/SettingsTextFieldRow.hpp>
#include <DesignSystem/SettingsToggleRow.hpp>
#include <DesignSystem/TesmarMenuPicker.hpp>
#include <DesignSystem/TesmarSegmentedPicker.hpp>
#include <DesignSystem/TesmarToggle.hpp>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Builds settings rows, drives them through setters, clicks and keys, and checks their text, their
// Save button and their geometry. In a text row three things decide together whether Save shows:
// the current text, the committed value and the commit action. Save and Return both run that
// action, and the test then stores the new committed value, playing the part of the row's owner.
// The layout checks read positions only after the pane has been rendered at a given size.
TEST(SettingsTextFieldRow, SaveShowsOnlyForADirtyRowWithACommitAction)
{
    SettingsTextFieldRow row(QStringLiteral("Model"), QStringLiteral("Used for clean-up"),
                             QStringLiteral("gpt-4o-mini"), TesmarField::Kind::Plain);
    row.setText(QStringLiteral("gpt-4o"));
    EXPECT_FALSE(row.isSaveShown()) << "no committed value: the text counts as committed";
    int commits = 0;
    // Before this call the missing action alone could have hidden Save. With an action in place,
    // the missing committed value is the only reason left.
    row.setOnCommit([&commits] { ++commits; });
    EXPECT_FALSE(row.isSaveShown());

    row.setCommittedValue(QStringLiteral("gpt-4o"));
    EXPECT_FALSE(row.isSaveShown());
    row.setText(QStringLiteral("gpt-4o-"));
    EXPECT_TRUE(row.isSaveShown()) << "one character differs";
    test::shoot(row, QStringLiteral("text-row-dirty"), QSize(360, 90));
    row.setText(QStringLiteral("gpt-4o"));
    EXPECT_FALSE(row.isSaveShown()) << "back to exactly the committed value";
    test::shoot(row, QStringLiteral("text-row-clean"), QSize(360, 90));

    row.setText(QStringLiteral("o3"));
    row.saveButton()->click();
    EXPECT_EQ(commits, 1);
    // The callback here merely counts, so the new value has to be stored by hand before text and
    // committed value agree again.
    row.setCommittedValue(QStringLiteral("o3"));
    EXPECT_FALSE(row.isSaveShown());

    // Return commits even when nothing changed.
    QTest::keyClick(row.field(), Qt::Key_Return);
    EXPECT_EQ(commits, 2);

    // An empty callback takes the action away. The text "o4" still differs from the committed
    // "o3", so Save stays hidden for want of an action and not because the row is unchanged.
    row.setOnCommit({});
    row.setText(QStringLiteral("o4"));
    EXPECT_FALSE(row.isSaveShown());
    QTest::keyClick(row.field(), Qt::Key_Return);
    EXPECT_EQ(commits, 2) << "no action, no commit";
}

TEST(SettingsTextFieldRow, SecureRowsCleanPastedKeysAndPlainRowsNever)
{
    SettingsTextFieldRow secure(QStringLiteral("API key"), std::nullopt, QStringLiteral("sk-…"),
                                TesmarField::Kind::Secure);
    // The spy is attached before the text is set, so a signal carrying the raw text would be
    // counted as well.
    QSignalSpy changes(&secure, &SettingsTextFieldRow::textChanged);
    secure.setText(QStringLiteral("1. sk-abc123\r\n"));
    EXPECT_EQ(secure.text(), QStringLiteral("sk-abc123"));
    // This has to be an ASSERT: the next line reads the first entry, which does not exist if
    // nothing was emitted.
    ASSERT_EQ(changes.count(), 1) << "only the clean text is reported";
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("sk-abc123"));
    EXPECT_EQ(secure.field()->echoMode(), QLineEdit::Password);
    // The typed character must land behind the cleaned key, so cleaning may not leave the cursor
    // anywhere but at the end.
    QTest::keyClicks(secure.field(), QStringLiteral("x"));
    EXPECT_EQ(secure.text(), QStringLiteral("sk-abc123x"));

    SettingsTextFieldRow plain(QStringLiteral("Endpoint"), std::nullopt, QString(),
                               TesmarField::Kind::Plain);
    plain.setText(QStringLiteral("1. http://127.0.0.1:8080\n"));
    EXPECT_EQ(plain.text(), QStringLiteral("1. http://127.0.0.1:8080\n")) << "rewrites nothing";
}

TEST(SettingsRows, PickerToggleAndSegmentedRowsKeepTheirShapes)
{
    QWidget pane;
    auto *stack = new QVBoxLayout(&pane);
    auto *picker = new SettingsPickerRow(QStringLiteral("Provider"),
                                         QStringLiteral("Where dictations are transcribed"),
                                         {{QStringLiteral("openai"), QStringLiteral("OpenAI")},
                                          {QStringLiteral("groq"), QStringLiteral("Groq")}});
    picker->picker()->setSelection(QStringLiteral("groq"));
    auto *toggle = new SettingsToggleRow(
        QStringLiteral("Clean up dictations"),
        QStringLiteral("A language model fixes punctuation and filler words before the text is "
                       "pasted. It keeps your wording and never adds content of its own."));
    auto *segments =
        new SettingsSegmentedRow(QStringLiteral("Activation"), std::nullopt,
                                 {{QStringLiteral("push"), QStringLiteral("Push to talk")},
                                  {QStringLiteral("tap"), QStringLiteral("Tap")}});
    segments->picker()->setSelection(QStringLiteral("push"));
    auto *field =
        new SettingsTextFieldRow(QStringLiteral("Deepgram key"), std::nullopt,
                                 QStringLiteral("Paste your key"), TesmarField::Kind::Secure);
    // Adding a row to the layout makes it a child of pane, which frees it at the end of the test.
    stack->addWidget(picker);
    stack->addWidget(toggle);
    stack->addWidget(segments);
    stack->addWidget(field);
    stack->addStretch(1);
    // Rendering at 640 by 330 lays the rows out; the positions and widths checked below depend on
    // it.
    test::shoot(pane, QStringLiteral("settings-rows"), QSize(640, 330));

    EXPECT_EQ(picker->picker()->width(), 260) << "the drop-down never grows beyond 260";
    auto *toggleTitle = toggle->findChild<QLabel *>(QStringLiteral("rowTitle"));
    // right() is the last pixel inside the title, so a difference of 8 leaves 7 free pixels: with
    // the title ending at 99, the toggle starts at 107 or later.
    EXPECT_GE(toggle->toggle()->x() - toggleTitle->geometry().right(), 8);
    EXPECT_EQ(toggle->toggle()->accessibleName(), QStringLiteral("Clean up dictations"));
    auto *caption = toggle->findChild<QLabel *>(QStringLiteral("rowCaption"));
    ASSERT_NE(caption, nullptr);
    // The caption text is long enough not to fit on one line at this width, so anything taller
    // than a single line of its font means it wrapped.
    EXPECT_GT(caption->height(), caption->fontMetrics().height()) << "wraps onto more lines";
    EXPECT_GE(segments->y(), toggle->geometry().bottom()) << "pushes the next row down";

    // In a narrower pane the drop-down may shrink, so only the upper limit is checked here.
    test::renderOnPaper(pane, QSize(360, 400));
    EXPECT_LE(picker->picker()->width(), 260);
}

} // namespace
} // namespace sayvelo
