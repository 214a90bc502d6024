// The search sheet's debounce, cancellation, failure handling and Return.
#include "SearchTestDoubles.hpp"

#include <Search/SearchController.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Target = NavigationTarget;

// Steps a `SearchController` by hand through its stages: a query is set, the manual clock passes
// the debounce, the pool runs the searches and the manual queue delivers the answer. The callbacks
// write to shared records, so tests can check what was opened, in which order things happened and
// how often hits were published. Holding the fake service freezes a search midway, which lets a
// test change the query or destroy the controller before the answer arrives.
class SearchControllerTest : public ::testing::Test {
protected:
    SearchControllerTest()
    {
        services.notes = {test::note("n1", "Groceries"), test::note("n2", "Garden")};
        services.dictations = {test::dictation("d1", "buy milk")};
        controller->onNavigate = [this](const Target &target) {
            navigated.push_back(target);
            events.push_back("navigate");
        };
        controller->onClose = [this] { events.push_back("close"); };
        controller->onHitsChanged = [this] { ++publications; };
    }

    // The pool has one worker, so a marker posted after the searches replies after them.
    void drainPool()
    {
        bool done = false;
        pool.post([this, &done] { queue.post([&done] { done = true; }); });
        ASSERT_TRUE(queue.runUntil([&] { return done; }));
    }
    // Runs the queue after moving the clock, so that work posted by an expired timer is done
    // before the method returns.
    void advance(Clock::Duration duration)
    {
        clock.advance(duration);
        queue.runUntilIdle();
    }
    // One complete round: on return the debounce has passed and the searches it started have been
    // answered.
    void searchFor(const std::string &text)
    {
        controller->setQuery(text);
        advance(SearchController::kDebounce);
        drainPool();
    }

    std::shared_ptr<test::FakeSearchServices> fake = std::make_shared<test::FakeSearchServices>();
    test::FakeSearchServices &services = *fake;
    ManualClock clock;
    ManualMainQueue queue;
    // `drainPool()` relies on this being one worker. With two, its marker could overtake a search
    // that is still running.
    ThreadPool pool{1};
    // Held by pointer so that a test can destroy it in the middle of a search. It is built before
    // the constructor body runs, which is why the callbacks can be set there.
    std::unique_ptr<SearchController> controller =
        std::make_unique<SearchController>(fake, pool, queue, clock);
    std::vector<Target> navigated;
    std::vector<std::string> events;
    // Counts calls of `onHitsChanged`, so a dropped answer shows up as an unchanged number.
    int publications = 0;
};

TEST_F(SearchControllerTest, BurstOfTypingRunsOneTrimmedSearchForTheLastTextWithLimitEight)
{
    controller->setQuery("g");
    advance(50ms);
    controller->setQuery("gr");
    advance(50ms);
    controller->setQuery(" gro\n");
    // Each keystroke restarts the wait. 219 ms have passed since "g" but only 119 ms since the
    // last text, so nothing may have started yet.
    advance(119ms);
    drainPool();
    EXPECT_TRUE(services.noteCalls().empty());

    // Completes the 120 ms after the last text, and the one search goes out with the blank and the
    // line break removed.
    advance(1ms);
    drainPool();
    ASSERT_EQ(services.noteCalls().size(), 1u);
    ASSERT_EQ(services.dictationCalls().size(), 1u);
    EXPECT_EQ(services.noteCalls()[0].text, "gro");
    EXPECT_EQ(services.noteCalls()[0].limit, 8);
    EXPECT_EQ(services.dictationCalls()[0].text, "gro");
    EXPECT_EQ(services.dictationCalls()[0].limit, 8);
    EXPECT_EQ(controller->noteHits(), services.notes);
    EXPECT_EQ(controller->transcriptionHits(), services.dictations);
    // Notes and dictations are published together, not once per group.
    EXPECT_EQ(publications, 1);
}

TEST_F(SearchControllerTest, BlankQueryClearsTheHitsAtOnceAndSearchesNothing)
{
    EXPECT_EQ(controller->emptyTitle(), "Type to search");
    EXPECT_EQ(controller->emptySubtitle(),
              "Notes, dictations — combined lexical + semantic search.");
    searchFor("garden");
    ASSERT_TRUE(controller->hasHits());

    // The hits disappear without the clock moving. The text is blank but not empty, so the title
    // reads "No matches" and not "Type to search".
    controller->setQuery(" \t ");
    EXPECT_FALSE(controller->hasHits());
    EXPECT_EQ(controller->emptyTitle(), "No matches");
    EXPECT_EQ(controller->emptySubtitle(), "Try a different phrase.");
    advance(1s);
    drainPool();
    // Still the one call made for "garden"; a full second after the blank query has added none.
    EXPECT_EQ(services.noteCalls().size(), 1u);
    EXPECT_EQ(services.dictationCalls().size(), 1u);
}

TEST_F(SearchControllerTest, ClearingTheQueryBeforeTheDebounceEndsSearchesNothing)
{
    controller->setQuery("garden");
    advance(100ms);
    controller->setQuery("");
    // Goes well past the point where the cancelled wait would have ended, to show that it does not
    // fire late.
    advance(1s);
    drainPool();
    EXPECT_TRUE(services.noteCalls().empty());
    EXPECT_EQ(publications, 0);
}

TEST_F(SearchControllerTest, ClearingTheQueryWhileTheSearchRunsPublishesNothing)
{
    services.hold();
    controller->setQuery("garden");
    advance(SearchController::kDebounce);
    controller->setQuery("");
    // The release has to come before `drainPool()`, because a held search blocks the only worker
    // and the marker behind it would never run.
    services.release();
    drainPool();
    // The call was made, so it is the answer that gets dropped and not the search that was
    // prevented.
    EXPECT_EQ(services.noteCalls().size(), 1u);
    EXPECT_FALSE(controller->hasHits());
    EXPECT_EQ(publications, 0);
    EXPECT_EQ(controller->emptyTitle(), "Type to search");
}

TEST_F(SearchControllerTest, NewerKeystrokeDropsTheRunningSearchsResult)
{
    services.hold();
    controller->setQuery("garden");
    advance(SearchController::kDebounce);
    controller->setQuery("gardens");
    // The held search reads this list only after the release, so even the outdated "garden" search
    // returns "n3". Its answer is told apart by timing: the check before the second debounce must
    // find no hits.
    services.notes = {test::note("n3", "Gardens")};
    services.release();
    drainPool();
    EXPECT_FALSE(controller->hasHits());

    advance(SearchController::kDebounce);
    drainPool();
    ASSERT_EQ(controller->noteHits().size(), 1u);
    EXPECT_EQ(controller->noteHits()[0].id, "n3");
    // Only the search for "gardens" published; the dropped one did not count.
    EXPECT_EQ(publications, 1);
}

TEST_F(SearchControllerTest, AFailingSearchEmptiesOnlyItsOwnGroup)
{
    struct Case {
        bool notesFail;
        bool dictationsFail;
        std::size_t notes;
        std::size_t dictations;
    };
    // The fixture holds two notes and one dictation. With only the note search failing, 0 notes
    // and 1 dictation remain; with only the other failing, 2 notes and 0 dictations.
    const Case cases[] = {{true, false, 0, 1}, {false, true, 2, 0}, {true, true, 0, 0}};
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(round);
        services.notesFail = c.notesFail;
        services.dictationsFail = c.dictationsFail;
        // The number gives each round a different query, here "query 0" to "query 2".
        searchFor("query " + std::to_string(round++));
        EXPECT_EQ(controller->noteHits().size(), c.notes);
        EXPECT_EQ(controller->transcriptionHits().size(), c.dictations);
    }
    // Reached after the round in which both searches failed: the user sees the same text as for a
    // search without hits.
    EXPECT_EQ(controller->emptyTitle(), "No matches");
}

TEST_F(SearchControllerTest, ReturnOpensTheFirstNoteElseTheFirstDictationThenCloses)
{
    struct Case {
        const char *name;
        bool withNotes;
        bool withDictations;
        std::vector<Target> navigated;
    };
    const Case cases[] = {
        {"both groups", true, true, {{Target::Kind::Note, "n1"}}},
        {"dictations only", false, true, {{Target::Kind::Transcription, "d1"}}},
        {"notes only", true, false, {{Target::Kind::Note, "n1"}}},
        {"no hits", false, false, {}},
    };
    // Copies are kept because each round overwrites the service's lists.
    const auto allNotes = services.notes;
    const auto allDictations = services.dictations;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one controller and its records, so what the previous round opened has
        // to be cleared.
        navigated.clear();
        events.clear();
        services.notes = c.withNotes ? allNotes : std::vector<NoteRecord>{};
        services.dictations = c.withDictations ? allDictations : std::vector<TranscriptionRecord>{};
        searchFor(c.name);
        controller->commitFirstResult();
        EXPECT_EQ(navigated, c.navigated);
        std::vector<std::string> expected;
        // Return closes the sheet even with no hits. When there is one, the navigation has to come
        // before the close.
        if (!c.navigated.empty()) {
            expected.push_back("navigate");
        }
        expected.push_back("close");
        EXPECT_EQ(events, expected);
    }
}

TEST_F(SearchControllerTest, ReturnUsesTheHitsOnScreenWhileANewerSearchWaits)
{
    searchFor("groceries");
    // The clock is not moved, so "zzz" is never searched and the hits for "groceries" are still
    // the current ones.
    controller->setQuery("zzz");
    controller->commitFirstResult();
    EXPECT_EQ(navigated, (std::vector<Target>{{Target::Kind::Note, "n1"}}));
}

TEST_F(SearchControllerTest, SheetClosedWhileASearchRunsIgnoresItsAnswer)
{
    services.hold();
    controller->setQuery("garden");
    advance(SearchController::kDebounce);
    // Destroys the controller while its search is still held, so the answer comes back when there
    // is nobody left to take it.
    controller.reset();
    services.release();
    // Delivers the late answer; the test would fail here if it still reached the destroyed
    // controller's callbacks.
    drainPool();
    EXPECT_EQ(publications, 0);
}

} // namespace
} // namespace sayvelo
