// The search sheet on the offscreen platform: focus, results, Return and clicks.
#include "SearchTestDoubles.hpp"
#include "WindowTestSupport.hpp"

#include <Search/CommandSearchSheet.hpp>
#include <Search/ElidedLabel.hpp>
#include <Search/HistoryRow.hpp>
#include <Search/SearchResultRow.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace sayvelo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Target = NavigationTarget;

// Drives a real sheet through Qt key and mouse events while the time, the main queue and the
// search answers stay under the test's control. Typed text reaches the sheet's controller, which
// waits on the manual clock, searches the fake service on the pool and replies through the manual
// queue. Navigation and close callbacks are recorded in the fixture. The Qt application has to
// exist before the sheet is built, and the sheet has to be shown and exposed before it gets input.
class CommandSearchSheetTest : public ::testing::Test {
protected:
    CommandSearchSheetTest()
    {
        test::qtTestApplication();
        // 5 March 2026, 15:07 UTC. The second dictation lies 26 hours earlier, on 4 March at
        // 13:07.
        const Instant march = sys_days{year{2026} / March / 5} + 15h + 7min;
        services.notes = {
            test::note("n1", "Garden plans",
                       "## April\nPlant **tomatoes** and basil along the south fence; order "
                       "seeds before the 20th, and ask Mira whether the old raised beds can be "
                       "moved before the frost ends. Compost goes in first."),
            test::note("n2", "Tomato sauce recipe", "Slow-cook for two hours with garlic."),
        };
        services.dictations = {
            test::dictation("d1", "Remember to water the tomatoes before leaving for the weekend",
                            march),
            test::dictation("d2", "Tomatoes, basil, mozzarella and bread for Saturday", march - 26h),
        };
        sheet = std::make_unique<CommandSearchSheet>(
            fake, pool, queue, clock,
            [this](const Target &target) { navigated.push_back(target); },
            [this] { ++closes; }, nullptr, LocaleSettings{"en_US", "UTC"});
    }

    // Types a query and returns once hits have arrived. A failed assertion in here leaves only
    // this helper, not the calling test, so the checks that follow it still run.
    void showAndSearch(const char *text)
    {
        sheet->show();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), test::kWindowWaitMs));
        QTest::keyClicks(sheet->field(), text);
        // The debounce runs on the manual clock, so no amount of real waiting would start the
        // search.
        clock.advance(SearchController::kDebounce);
        // The answer comes from a pool thread and is delivered by this queue, so the queue has to
        // be run until the hits are in.
        ASSERT_TRUE(queue.runUntil([&] { return sheet->controller().hasHits(); }));
        // Lets Qt handle its pending events before the caller looks up rows and clicks on them.
        QApplication::processEvents();
    }

    // Looks the labels up by object name, so renaming "groupHeader" in the sheet would make this
    // list empty.
    QStringList headers() const
    {
        QStringList out;
        for (auto *label : sheet->findChildren<ElidedLabel *>("groupHeader")) {
            out << label->text();
        }
        return out;
    }

    std::shared_ptr<test::FakeSearchServices> fake = std::make_shared<test::FakeSearchServices>();
    // Refers into `fake`, which therefore has to be declared first.
    test::FakeSearchServices &services = *fake;
    ManualClock clock;
    ManualMainQueue queue;
    ThreadPool pool{2};
    // Declared after the clock, queue and pool it was given, so it is destroyed before them.
    std::unique_ptr<CommandSearchSheet> sheet;
    std::vector<Target> navigated;
    int closes = 0;
};

TEST_F(CommandSearchSheetTest, OpensFocusedOnTheFieldWithTheTypeToSearchState)
{
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), test::kWindowWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->field()->hasFocus(); }, test::kWindowWaitMs));
    EXPECT_EQ(sheet->size(), QSize(640, 460));
    EXPECT_EQ(sheet->findChild<ElidedLabel *>("searchEmptyTitle")->text(), "Type to search");
    test::saveScreenshot(*sheet, "search-sheet-empty");

    // Blanks alone already switch the title away from "Type to search". The clock is not advanced,
    // so this happens without waiting for the debounce.
    QTest::keyClicks(sheet->field(), "   ");
    EXPECT_EQ(sheet->findChild<ElidedLabel *>("searchEmptyTitle")->text(), "No matches");
    EXPECT_EQ(sheet->findChild<ElidedLabel *>("searchEmptySubtitle")->text(),
              "Try a different phrase.");
}

TEST_F(CommandSearchSheetTest, ReturnOpensTheFirstNoteAndCloses)
{
    // The fake ignores the query and returns its full lists, which gives two note rows followed by
    // two dictation rows.
    showAndSearch("tomato");
    EXPECT_EQ(headers(), (QStringList{"NOTES", "DICTATIONS"}));
    const auto rows = sheet->findChildren<SearchResultRow *>();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->titleLabel()->text(), "Garden plans");
    EXPECT_LE(rows[0]->subtitleLabel()->visibleLines().size(), 2);
    test::saveScreenshot(*sheet, "search-sheet");

    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(navigated, (std::vector<Target>{{Target::Kind::Note, "n1"}}));
    EXPECT_EQ(closes, 1);
}

TEST_F(CommandSearchSheetTest, ClickingADictationOpensItOnceAndCloses)
{
    // The lists are read when a search runs, so emptying this one now leaves only dictations in
    // the answer.
    services.notes.clear();
    showAndSearch("tomato");
    EXPECT_EQ(headers(), (QStringList{"DICTATIONS"}));
    const auto rows = sheet->findChildren<SearchResultRow *>();
    ASSERT_EQ(rows.size(), 2);
    // Row 1 is the second dictation, "d2"; a sheet that always opened the first hit would report
    // "d1".
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(navigated, (std::vector<Target>{{Target::Kind::Transcription, "d2"}}));
    EXPECT_EQ(closes, 1);
}

TEST(HistoryRow, CutsTheTextAtTwoLinesAndNamesTheEngine)
{
    test::qtTestApplication();
    const Instant now = sys_days{year{2026} / March / 5} + 12h;
    FixedClock clock(now);
    auto record = test::dictation("d", "", now - 3h);
    // Forty words cannot fit on two lines at a width of 240, so the label is forced to cut the
    // text.
    for (int i = 0; i < 40; ++i) {
        record.text += "word" + std::to_string(i) + " ";
    }
    HistoryRow row(record, clock, nullptr, {"en_US", "UTC"});
    row.resize(240, 80);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row, test::kWindowWaitMs));
    const auto lines = row.textLabel()->visibleLines();
    ASSERT_EQ(lines.size(), 2);
    // The cut has to be visible as an ellipsis at the end of the second line.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(row.detailLabel()->text(), QString::fromUtf8("3 hours ago \u00B7 openai"));
}

} // namespace
} // namespace sayvelo
