// The home page's figures, lists, hints and reloads over a seeded database and a manual clock.
#include "HomeTestDoubles.hpp"

#include <Dictation/DictationState.hpp>
#include <Home/HomeModel.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <PersistenceKit/CalendarStore.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace sayvelo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Figure = HomeModel::Figure;

// Drives HomeModel on a clock and a main queue that the tests move by hand, so results arrive at
// known points. One fixture reads through StoreHomeData over a real database and settings, another
// through scripted data whose reads can fail, and the plain tests check word counts, minutes and
// greetings. A reload works on the pool and publishes through the queue, so a test must pump the
// queue before it looks at the model. Both fixtures count publications through onChanged.
const LocaleSettings kEnglishUTC{"en_US", "UTC"};
const Instant kMidnight = sys_days{year{2026} / March / 5};
// Thursday 5 March 2026, 15:00 UTC.
const Instant kNow = kMidnight + 15h;

/// A model over a real database file, its settings in memory, and a clock standing at kNow.
class HomeModelStoreTest : public ::testing::Test {
protected:
    // The body runs once all members exist, so the callback may use publications although that
    // field is declared after model.
    HomeModelStoreTest() { model.onChanged = [this] { ++publications; }; }

    // Pumps the queue until the reload has published. The ASSERT returns from this helper only, so
    // after a timeout the calling test still goes on to its own checks.
    void reloadAndWait()
    {
        // Comparing with the earlier count, not with zero, lets one test reload several times.
        const int before = publications;
        model.reload();
        ASSERT_TRUE(queue.runUntil([&] { return publications > before; }));
    }
    // Writes straight to the store; tests follow it with reloadAndWait to bring the rows into the
    // model.
    void addDictation(const std::string &id, Instant at, const std::string &text = "word",
                      double seconds = 1)
    {
        transcriptions.save(test::record(id, text, at, seconds));
    }

    // Declared first so that the directory is removed last, after the database inside it has been
    // destroyed.
    test::TempDir folder;
    ManualClock clock{kNow};
    Database database{folder.file("tolvane.sqlite")};
    TranscriptionsStore transcriptions{database};
    SettingsStore settings{std::make_unique<InMemoryDefaultsStore>(),
                           std::make_unique<InMemoryKeychainStore>()};
    ThreadPool pool{1};
    ManualMainQueue queue;
    // Declared after the stores, settings, clock, pool and queue it is handed, so it is built
    // after them and destroyed before them.
    HomeModel model{std::make_shared<StoreHomeData>(transcriptions, database, settings, clock),
                    pool, queue, clock, kEnglishUTC};
    int publications = 0;
};

TEST_F(HomeModelStoreTest, EmptyDatabaseShowsZeroFiguresTheHintsAndNoEvents)
{
    reloadAndWait();
    EXPECT_TRUE(model.recent().empty());
    EXPECT_TRUE(model.upcoming().empty());
    EXPECT_EQ(model.figures(), (std::vector<Figure>{{"Today", "0", "dictations"},
                                                    {"Spoken", "0", "minutes"},
                                                    {"Words", "0", "transcribed"}}));
    // No setting has been written, so this is the wording for the default mode and hotkey.
    EXPECT_EQ(model.heroHint(), "Hold Right Alt anywhere on your computer and speak.");
    EXPECT_EQ(model.emptyHint(),
              "Hold Right Alt in any text field and speak. Your transcriptions will appear here.");
    EXPECT_EQ(model.dateText(), "Mar 5, Thursday");
    EXPECT_EQ(model.greeting(), "Good afternoon");
}

// Row i is stamped 00:00:01 plus i seconds, so id1000 is the newest and "oldest" falls just
// outside the thousand.
TEST_F(HomeModelStoreTest, FiguresCoverOnlyTheNewestThousandOfToday)
{
    // The oldest of 1,001 carries a long recording, which must not count.
    addDictation("oldest", kMidnight + 1s, "left out", 6000);
    for (int i = 1; i <= 1000; ++i) {
        addDictation("id" + std::to_string(i), kMidnight + 1s + seconds(i), "two words", 1);
    }
    reloadAndWait();
    EXPECT_EQ(model.todaysCount(), 1000);
    EXPECT_DOUBLE_EQ(model.todaysDuration(), 1000);
    EXPECT_EQ(model.todaysWords(), 2000);
    // 1000 seconds are 16.67 minutes, shown as 17. Had the 6000-second row counted, 7000 seconds
    // would show as 117.
    EXPECT_EQ(model.figures()[1].value, "17");
    ASSERT_EQ(model.recent().size(), 10u);
    EXPECT_EQ(model.recent().front().id, "id1000");
}

// The start of today is inclusive. The double space in "a  b" adds no third word, and 90 seconds
// are 1.5 minutes, shown as 2.
TEST_F(HomeModelStoreTest, ARecordExactlyAtMidnightCountsForTodayAndOneJustBeforeDoesNot)
{
    addDictation("midnight", kMidnight, "a  b", 90);
    addDictation("yesterday", kMidnight - 1ms, "not today", 600);
    reloadAndWait();
    EXPECT_EQ(model.todaysCount(), 1);
    EXPECT_EQ(model.todaysWords(), 2);
    EXPECT_EQ(model.figures()[1].value, "2");
    // The recent list is not bounded by the day, so yesterday's row appears here though no figure
    // counts it.
    EXPECT_EQ(model.recent().size(), 2u);
}

// With the clock at 15:00 the window runs to 21:00 inclusive: "edge" at 21:00:00 is in, "late" one
// second later is out, and "begun" at 14:59:59 has already started. The events are stored out of
// order, so the listing has to sort them.
TEST_F(HomeModelStoreTest, EventsStartingWithinSixHoursAreListedEarliestFirst)
{
    InMemoryKeychainStore keychain;
    CalendarStore calendar(database, keychain, clock);
    calendar.saveToken(GoogleCalendarToken{"acct", "me@example.com", "access", std::nullopt,
                                           kNow + 1h, "calendar", {}});
    calendar.upsert(GoogleCalendar{"primary", "acct", "Work", std::nullopt, true, std::nullopt});
    // The id must match the calendar saved above and the calendarID that test::event fills in.
    calendar.replaceEvents("primary", {test::event("edge", "Board review", kNow + 6h),
                                       test::event("late", "Too late", kNow + 6h + 1s),
                                       test::event("soon", "Stand-up", kNow + 30min),
                                       test::event("begun", "Already on", kNow - 1s)});
    reloadAndWait();
    ASSERT_EQ(model.upcoming().size(), 2u);
    EXPECT_EQ(model.upcoming()[0].id, "soon");
    EXPECT_EQ(model.upcoming()[1].id, "edge");
    // The time and PM are joined by U+202F, a narrow no-break space, so an ordinary space would
    // not compare equal.
    EXPECT_EQ(model.eventTime(model.upcoming()[0]), "3:30\u202FPM");
}

// Only "tap" changes the verb; an empty or unknown mode reads as holding. A hotkey that cannot be
// parsed is named "your hotkey".
TEST_F(HomeModelStoreTest, HintsFollowTheActivationModeAndTheHotkey)
{
    struct Case {
        const char *mode;
        const char *hotkey;
        const char *hint;
    };
    const Case cases[] = {
        {"tap", "RightOption", "Tap Right Alt anywhere on your computer and speak."},
        {"push", "RightOption", "Hold Right Alt anywhere on your computer and speak."},
        {"", "RightOption", "Hold Right Alt anywhere on your computer and speak."},
        {"toggle", "RightOption", "Hold Right Alt anywhere on your computer and speak."},
        {"push", "not a key", "Hold your hotkey anywhere on your computer and speak."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hint);
        // Both settings are written on each pass, so no row depends on the one before it.
        settings.set(SettingKeys::activationMode(), std::string(c.mode));
        settings.set(SettingKeys::dictationHotkey(), std::string(c.hotkey));
        reloadAndWait();
        EXPECT_EQ(model.heroHint(), c.hint);
    }
}

// Newlines and tabs do not separate words: "a\tb c" is "a\tb" and "c". Runs of spaces, leading and
// trailing ones included, yield no empty words.
TEST(HomeModelText, WordsAreSplitAtSpacesOnly)
{
    struct Case {
        const char *text;
        std::int64_t words;
    };
    const Case cases[] = {{"a  b", 2}, {"a\nb", 1}, {"", 0}, {"  a b  ", 2}, {"a\tb c", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HomeModel::wordCount(c.text), c.words);
    }
}

// The halves tell the rounding rule apart: 150 seconds are 2.5 minutes and give 2, while 210 are
// 3.5 and give 4. Rounding halves up would give 3 for the first.
TEST(HomeModelText, SpokenMinutesRoundHalvesToEven)
{
    struct Case {
        double seconds;
        const char *minutes;
    };
    const Case cases[] = {{0, "0"}, {29, "0"}, {31, "1"}, {90, "2"}, {150, "2"}, {210, "4"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(HomeModel::minutesText(c.seconds), c.minutes);
    }
}

// Pairs the last minute of each period with the first of the next: morning starts at 5:00,
// afternoon at 12:00, evening at 17:00 and night at 22:00, which runs on past midnight.
TEST(HomeModelText, GreetingChangesAtItsBoundaries)
{
    struct Case {
        minutes at;
        const char *greeting;
    };
    const Case cases[] = {
        {4h + 59min, "Good night"},      {5h, "Good morning"},   {11h + 59min, "Good morning"},
        {12h, "Good afternoon"},         {16h + 59min, "Good afternoon"},
        {17h, "Good evening"},           {21h + 59min, "Good evening"},
        {22h, "Good night"},             {0min, "Good night"},
    };
    ThreadPool pool(1);
    ManualMainQueue queue;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.greeting);
        ManualClock clock(kMidnight + c.at);
        HomeModel model(std::make_shared<test::FakeHomeData>(), pool, queue, clock, kEnglishUTC);
        EXPECT_EQ(model.greeting(), c.greeting);
    }
}

/// A model over scripted data.
class HomeModelTest : public ::testing::Test {
protected:
    // The model shares ownership of data, so a test can change the lists or failure flags later
    // and the next reload sees them.
    HomeModelTest()
    {
        data->recentRecords = {test::record("r1", "first", kNow - 1h, 30)};
        data->todayRecords = data->recentRecords;
        data->events = {test::event("e1", "Lunch", kNow + 1h)};
        model.onChanged = [this] { ++publications; };
        // Collects copied text in a vector in place of a real clipboard.
        model.copyText = [this](const std::string &text) { clipboard.push_back(text); };
    }
    // Sends a marker the way a reload travels: through the single pool worker, then onto the main
    // queue. It lines up behind earlier work in both, so once it has run, the reloads posted
    // before it have published. Unlike waiting for a publication, this also shows that no further
    // one is pending.
    void drain()
    {
        bool done = false;
        pool.post([this, &done] { queue.post([&done] { done = true; }); });
        ASSERT_TRUE(queue.runUntil([&] { return done; }));
    }

    std::shared_ptr<test::FakeHomeData> data = std::make_shared<test::FakeHomeData>();
    ManualClock clock{kNow};
    // One worker keeps jobs in order, which drain relies on.
    ThreadPool pool{1};
    ManualMainQueue queue;
    HomeModel model{data, pool, queue, clock, kEnglishUTC};
    std::vector<std::string> clipboard;
    int publications = 0;
};

// One read fails per row, and only its own result goes empty; the other two keep their single
// entry.
TEST_F(HomeModelTest, EachFailingReadIsEmptyOnItsOwn)
{
    struct Case {
        const char *name;
        bool recentFails, sinceFails, eventsFail;
        std::size_t recent, upcoming;
        std::int64_t count;
    };
    const Case cases[] = {
        {"recent", true, false, false, 0, 1, 1},
        {"today", false, true, false, 1, 1, 0},
        {"calendar", false, false, true, 1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All three flags are set on each pass, which clears the previous row's failure. They are
        // written without the fake's lock, so the earlier reload must have been drained first.
        data->recentFails = c.recentFails;
        data->sinceFails = c.sinceFails;
        data->eventsFail = c.eventsFail;
        model.reload();
        drain();
        EXPECT_EQ(model.recent().size(), c.recent);
        EXPECT_EQ(model.upcoming().size(), c.upcoming);
        EXPECT_EQ(model.todaysCount(), c.count);
    }
}

// Idle occurs twice, after pasting and after an error, hence two reads and two publications. The
// six other states, the error included, start no reload.
TEST_F(HomeModelTest, OnlyChangesToIdleReload)
{
    const DictationState states[] = {
        DictationState::warmingUp(), DictationState::recording(),
        DictationState::transcribing(), DictationState::pasting(), DictationState::idle(),
        DictationState::streaming("hel"), DictationState::error("Microphone unavailable"),
        DictationState::idle()};
    for (const auto &state : states) {
        model.dictationStateChanged(state);
    }
    drain();
    EXPECT_EQ(data->recentReads(), 2);
    EXPECT_EQ(publications, 2);
}

// The mark lasts 1.5 seconds. The first copy would end at 1.5 s, but copying r1 again at 1 s moves
// its end to 2.5 s: still marked at 2 s and at 2.499 s, cleared at 2.5 s. Copying r2 in between
// does not take the mark from r1.
TEST_F(HomeModelTest, SecondCopyWithinTheFeedbackKeepsCopiedUntilItsOwnEnd)
{
    const auto first = test::record("r1", "first text", kNow);
    const auto second = test::record("r2", "second text", kNow);
    model.copy(first);
    EXPECT_TRUE(model.isCopied("r1"));
    clock.advance(1s);
    // Advancing the clock only makes the end of a mark due; the queue must be run for it to take
    // effect.
    queue.runUntilIdle();
    model.copy(first);
    model.copy(second);
    clock.advance(1s);
    queue.runUntilIdle();
    EXPECT_TRUE(model.isCopied("r1")) << "the first copy's end must not clear the second's mark";

    clock.advance(499ms);
    queue.runUntilIdle();
    EXPECT_TRUE(model.isCopied("r1"));
    clock.advance(1ms);
    queue.runUntilIdle();
    EXPECT_FALSE(model.isCopied("r1"));
    EXPECT_FALSE(model.isCopied("r2"));
    EXPECT_EQ(clipboard, (std::vector<std::string>{"first text", "first text", "second text"}));
}

TEST_F(HomeModelTest, RowTimestampNamesMonthDayAndTime)
{
    EXPECT_EQ(model.rowTimestamp(test::record("r", "t", kMidnight + 15h + 7min)),
              "Mar 5, 3:07\u202FPM");
}

} // namespace
} // namespace sayvelo
