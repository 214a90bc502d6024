// The Home screen on the offscreen platform: seeded content, copying, idle reloads.
#include "HomeTestDoubles.hpp"
#include "WindowTestSupport.hpp"

#include <Home/HomeDashboardView.hpp>
#include <Home/RecentTranscriptionRow.hpp>
#include <Search/ElidedLabel.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace sayvelo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Shows the Home screen with fake data and a fake dictation control, and checks its contents, its
// copying and its reloads. The clock and the main queue are manual, so a test decides when time
// passes and when queued work runs. Records and events are placed relative to this instant, 10:20
// UTC on 5 March 2026, which also settles the greeting and which records belong to today.
const Instant kNow = sys_days{year{2026} / March / 5} + 10h + 20min;

class HomeDashboardViewTest : public ::testing::Test {
protected:
    HomeDashboardViewTest()
    {
        test::qtTestApplication();
        data->recentRecords = {
            test::record("r1", "Remind me to send the revised budget to Priya before Friday's "
                               "review, and attach last quarter's numbers.",
                         kNow - 12min, 14),
            test::record("r2", "Pick up basil, tomatoes and fresh mozzarella on the way home.",
                         kNow - 2h, 6),
            test::record("r3", "Draft reply: thanks for the quick turnaround, the new layout "
                               "reads much better.",
                         kNow - 26h, 9),
        };
        // The first two records date from 10:08 and 08:20 today; the third, 26 hours back, falls
        // on 4 March and is recent but not of today.
        data->todayRecords = {data->recentRecords[0], data->recentRecords[1]};
        data->events = {test::event("e1", "Design review", kNow + 40min),
                        test::event("e2", "1:1 with Sam", kNow + 3h)};
    }
    // Waits for the first rows, so it suits a day with records only; the empty day's test builds
    // its view itself. The fixed locale and time zone keep the machine's own settings out of the
    // texts.
    void build()
    {
        view = std::make_unique<HomeDashboardView>(data, pool, queue, clock, &dictation, nullptr,
                                                   LocaleSettings{"en_US", "UTC"});
        view->resize(960, 900);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), test::kWindowWaitMs));
        ASSERT_TRUE(queue.runUntil([&] { return !view->rows().empty(); }));
        QApplication::processEvents();
    }

    std::shared_ptr<test::FakeHomeData> data = std::make_shared<test::FakeHomeData>();
    ManualClock clock{kNow};
    ManualMainQueue queue;
    ThreadPool pool{1};
    test::FakeDictationControl dictation;
    // Declared last and so destroyed first, while the clock, queue, pool and dictation control it
    // was given still exist.
    std::unique_ptr<HomeDashboardView> view;
};

TEST_F(HomeDashboardViewTest, ShowsTheSeededDayAndCopiesARowOnClick)
{
    build();
    EXPECT_EQ(view->findChild<ElidedLabel *>("homeGreeting")->text(), "Good morning");
    QStringList values;
    for (auto *value : view->findChildren<ElidedLabel *>("statValue")) {
        values << value->text();
    }
    // The 28 is the number of words in today's two records, 17 + 11; the third record is listed
    // below but not counted.
    EXPECT_EQ(values, (QStringList{"2", "0", "28"}));
    EXPECT_EQ(view->findChildren<QWidget *>("upcomingEvent").size(), 2);
    ASSERT_EQ(view->rows().size(), 3u);

    test::saveScreenshotOnPaper(*view, "home");

    auto *row = view->rows()[1];
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Pick up basil, tomatoes and fresh mozzarella on the way home.");
    EXPECT_TRUE(row->isCopiedShown());
    EXPECT_FALSE(view->rows()[0]->isCopiedShown());
    // The copied mark goes by the manual clock: it stays until time is advanced and the queue has
    // run what is due.
    clock.advance(1500ms);
    queue.runUntilIdle();
    EXPECT_FALSE(row->isCopiedShown());

    // The context menu's item copies the same way.
    view->rows()[2]->copyAction()->trigger();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Draft reply"));
    EXPECT_TRUE(view->rows()[2]->isCopiedShown());
}

TEST_F(HomeDashboardViewTest, EmptyDayShowsTheEmptyCardAndReloadsWhenDictationEnds)
{
    data->recentRecords.clear();
    data->todayRecords.clear();
    data->events.clear();
    view = std::make_unique<HomeDashboardView>(data, pool, queue, clock, &dictation, nullptr,
                                               LocaleSettings{"en_US", "UTC"});
    view->resize(960, 700);
    view->show();
    // An empty day brings no rows to wait for, so the wait is on the read count and the queue
    // instead.
    ASSERT_TRUE(queue.runUntil([&] { return data->recentReads() == 1 && queue.pending() == 0; }));
    QApplication::processEvents();
    EXPECT_NE(view->findChild<QWidget *>("emptyRecent"), nullptr);
    EXPECT_EQ(view->findChild<QWidget *>("upcomingBlock"), nullptr);

    // Changed after the first load, so the row can appear only through a second read.
    data->recentRecords = {test::record("new", "Just dictated", kNow, 3)};
    dictation.setState(DictationState::recording());
    dictation.setState(DictationState::transcribing());
    dictation.setState(DictationState::idle());
    ASSERT_TRUE(queue.runUntil([&] { return view->rows().size() == 1; }));
    // One read at the start and one for the whole dictation: recording and transcribing must not
    // cause reads of their own.
    EXPECT_EQ(data->recentReads(), 2);
}

} // namespace
} // namespace sayvelo
