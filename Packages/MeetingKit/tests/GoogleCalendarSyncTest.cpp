// Tests of the calendar sync: its pure rules, one pass against a local Google stand-in and a
// real store, and the loop's back-off on a manual clock.
#include <MeetingKit/GoogleCalendarSync.hpp>

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <PersistenceKit/CalendarStore.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/DateCodec.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/RealClock.hpp>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Sync = GoogleCalendarSync;
using When = GoogleCalendarClient::EventItem::When;
using Item = GoogleCalendarClient::EventItem;

// The result of parse is dereferenced without a check, so text has to be a date the codec can
// read. The callers write a space between day and time, not the "T" of Google's time stamps.
Instant at(const char *text)
{
    return *DateCodec::parse(text);
}

TEST(GoogleCalendarSync, BackoffDoublesUpTo256TimesTheBaseAndTheCap)
{
    using std::chrono::seconds;
    // The pause is the base times 2 to the power of failures minus one. The exponent stays between
    // 0 and 8, and the cap is applied last. With a base of 1s, 7 failures give 64s; 8 would give
    // 128s, which a cap of 100s cuts to 100s. Zero and negative counts give the plain base.
    const struct {
        int failures;
        seconds cap;
        seconds pause;
    } cases[] = {
        {0, 1000s, 1s},   {1, 1000s, 1s},    {2, 1000s, 2s},    {3, 1000s, 4s},
        {9, 1000s, 256s}, {10, 1000s, 256s}, {11, 1000s, 256s}, {50, 1000s, 256s},
        {7, 100s, 64s},   {8, 100s, 100s},   {-3, 1000s, 1s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sync::backoffDelay(c.failures, 1s, c.cap), c.pause) << c.failures;
    }
    // Shows that the base scales the result: 30s doubled three times is 240s, well below the cap.
    EXPECT_EQ(Sync::backoffDelay(4, 30s, 3600s), 240s);
}

TEST(GoogleCalendarSync, ParseEventDate)
{
    // Each When holds a time stamp, a day and a zone, in that order. An offset is taken off to
    // reach UTC, so 09:30:00.5+02:00 becomes 07:30:00.500. A stamp without an offset, or with a
    // point and no digits after it, gives nothing. So does a day without leading zeros, a day
    // field that also holds a time, or a zone on its own.
    const struct {
        When when;
        std::optional<Instant> instant;
    } cases[] = {
        {{"2026-01-05T09:30:00Z", {}, {}}, at("2026-01-05 09:30:00")},
        {{"2026-01-05T09:30:00.250Z", {}, {}}, at("2026-01-05 09:30:00.250")},
        {{"2026-01-05T09:30:00.5+02:00", {}, {}}, at("2026-01-05 07:30:00.500")},
        // A time stamp that cannot be read is final: the day beside it is not consulted.
        {{"2026-01-05 09:30", "2026-01-05", {}}, std::nullopt},
        {{"2026-01-05T09:30:00", {}, {}}, std::nullopt},
        {{"2026-01-05T09:30:00.Z", {}, {}}, std::nullopt},
        // All-day events start at midnight UTC, whatever their zone.
        {{{}, "2026-03-05", "America/Los_Angeles"}, at("2026-03-05 00:00:00")},
        {{{}, "2026-3-5", {}}, std::nullopt},
        {{{}, "2026-03-05T10:00:00Z", {}}, std::nullopt},
        {{{}, {}, "UTC"}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sync::parseEventDate(c.when), c.instant)
            << c.when.dateTime.value_or("-") << " " << c.when.date.value_or("-");
    }
}

TEST(GoogleCalendarSync, MapEvent)
{
    const Instant now = at("2026-01-04 12:00:00");
    // Without a title the event becomes "Untitled". Berlin midnight would be 23:00 UTC on the day
    // before, so the expected 00:00 shows that the zone shifts neither the start nor the end.
    const Item allDay{"e1",
                      std::nullopt,
                      {{}, "2026-01-05", "Europe/Berlin"},
                      {{}, "2026-01-06", "Europe/Berlin"},
                      std::nullopt,
                      "https://zoom.us/j/1"};
    EXPECT_EQ(Sync::mapEvent(allDay, "cal", now),
              (CalendarEvent{"e1", "cal", "Untitled", at("2026-01-05 00:00:00"),
                             at("2026-01-06 00:00:00"), std::nullopt, "https://zoom.us/j/1", now}));

    const Item timed{"e2",
                     "Review",
                     {"2026-01-05T10:00:00Z", {}, {}},
                     {"2026-01-05T11:00:00.5Z", {}, {}},
                     "https://meet.google.com/x",
                     std::nullopt};
    // The half second of the end must survive the mapping, and now is carried into the last field
    // of the result.
    EXPECT_EQ(Sync::mapEvent(timed, "cal", now),
              (CalendarEvent{"e2", "cal", "Review", at("2026-01-05 10:00:00"),
                             at("2026-01-05 11:00:00.500"), "https://meet.google.com/x",
                             std::nullopt, now}));

    // Only the end differs from the event that was mapped just above, so the missing end alone
    // must be what makes the mapping give nothing.
    Item noEnd = timed;
    noEnd.end = When{};
    EXPECT_EQ(Sync::mapEvent(noEnd, "cal", now), std::nullopt);
}

// A stand-in for Google: a token endpoint and the events of each calendar, on one server.
class GoogleCalendarSyncTest : public testing::Test {
protected:
    // The server goes first: its handler reads members declared after it, which would be gone
    // while a request still in hand was answered.
    ~GoogleCalendarSyncTest() override { server.stop(); }

    void SetUp() override
    {
        server.setHandler([this](const test::RecordedRequest &request) {
            // Requests are answered while a test may be changing the scripted answers, so the
            // whole answer is built under the lock.
            std::lock_guard lock(mutex);
            test::ScriptedResponse response;
            if (request.path == "/token") {
                response.body = tokenAnswer;
                return response;
            }
            const std::string prefix = "/calendar/v3/calendars/";
            // What is not a token request is taken for an events request, and the calendar's id is
            // cut out of its path. The 7 is the length of "/events": for "work" the path has 34
            // characters and the prefix 23, which leaves 34 - 23 - 7 = 4. The path must therefore
            // carry no query, and a path shorter than the prefix would make substr throw.
            const auto id =
                request.path.substr(prefix.size(), request.path.size() - prefix.size() - 7);
            if (failing.contains(id)) {
                response.status = 500;
                response.body = R"({"error":{"code":500}})";
                return response;
            }
            // An id that was never scripted gets an empty body, because operator[] adds an empty
            // entry. Tests that want a calendar without events therefore script an empty items
            // list.
            response.body = eventsOf[id];
            return response;
        });
    }

    // The expiry counts from the manual clock, so a negative expiresIn stores a token that has
    // already expired. The "old-" access token can be told apart from the "fresh" one the token
    // endpoint hands out.
    void addAccount(const std::string &id, Clock::Duration expiresIn,
                    std::optional<std::string> refreshToken = "r-old")
    {
        store.saveToken({id,
                         id + "@example.com",
                         "old-" + id,
                         std::move(refreshToken),
                         clock.now() + expiresIn,
                         "calendar.readonly",
                         {}});
    }
    void addCalendar(const std::string &id, const std::string &account, bool selected = true)
    {
        store.upsert({id, account, id + " summary", "UTC", selected, std::nullopt});
    }
    // Matches any part of the path, so "/events" finds the fetches of all calendars and a
    // calendar's id finds only those whose path contains it.
    std::vector<test::RecordedRequest> requestsTo(const std::string &pathPart) const
    {
        std::vector<test::RecordedRequest> found;
        for (const auto &request : server.requests()) {
            if (request.path.find(pathPart) != std::string::npos) {
                found.push_back(request);
            }
        }
        return found;
    }
    std::vector<CalendarEvent> eventsOfCalendar(const std::string &id)
    {
        std::vector<CalendarEvent> events;
        for (auto &event : store.upcomingEvents(-1)) {
            if (event.calendarID == id) {
                events.push_back(event);
            }
        }
        return events;
    }
    // Looks through the selected calendars only, so an empty result can mean never synced, not
    // selected or unknown.
    std::optional<Instant> lastSynced(const std::string &account, const std::string &calendar)
    {
        for (const auto &c : store.selectedCalendars(account)) {
            if (c.id == calendar) {
                return c.lastSyncedAt;
            }
        }
        return std::nullopt;
    }

    // The order of the members matters. The client is built from the server's address, and the
    // store and the client are given the clock, database and keychain declared above them, so
    // those must be built first and destroyed last.
    test::TestHttpServer server;
    ManualClock clock;
    std::unique_ptr<Database> database = Database::inMemory();
    InMemoryKeychainStore keychain;
    CalendarStore store{*database, keychain, clock};
    // Transfers run over real sockets and are timed by the real clock, while the client itself
    // gets the manual one. That is why a renewed expiry can be compared exactly with the test's
    // own now.
    GoogleCalendarClient client{
        {"client", "http://127.0.0.1/cb", {"calendar.readonly"}, {}},
        std::make_shared<CurlHTTPClient>(test::realClock()),
        clock,
        {server.baseUrl() + "/auth", server.baseUrl() + "/token", server.baseUrl()}};
    // The tests' numbers rest on a base pause of 60s and a leeway of 60s: a token with 30s left is
    // renewed, one with 120s left is not.
    const Sync::Config config{60s, 3600s, 60s, 86400s};

    // Guards the three members below. Tests fill them without the lock before any request is sent,
    // but must take it once a loop is running.
    std::mutex mutex;
    std::string tokenAnswer = R"({"access_token":"fresh","expires_in":3600,"scope":"s"})";
    std::map<std::string, std::string> eventsOf;
    std::set<std::string> failing;
};

// expiresIn, refreshToken and tokenAnswer set the scene; renewed and storedRefreshToken are what
// must be found after one pass.
struct RenewalCase {
    const char *name;
    Clock::Duration expiresIn;
    std::optional<std::string> refreshToken;
    std::string tokenAnswer;
    bool renewed;
    std::optional<std::string> storedRefreshToken;
};

class GoogleCalendarSyncRenewal : public GoogleCalendarSyncTest,
                                  public testing::WithParamInterface<RenewalCase> {};

TEST_P(GoogleCalendarSyncRenewal, RenewsOnlyWithinTheLeeway)
{
    const auto &c = GetParam();
    tokenAnswer = c.tokenAnswer;
    addAccount("a", c.expiresIn, c.refreshToken);
    addCalendar("cal", "a");
    eventsOf["cal"] = R"({"items":[]})";
    // The pass runs on the calling thread and is over when syncOnce returns, so the checks below
    // need no waiting.
    Sync(client, store, config, clock).syncOnce();

    EXPECT_EQ(requestsTo("/token").size(), c.renewed ? 1u : 0u);
    const auto stored = store.token("a");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, c.renewed ? "fresh" : "old-a");
    EXPECT_EQ(stored->refreshToken, c.storedRefreshToken);
    EXPECT_EQ(stored->email, "a@example.com");
    // The token answer names the scope "s", yet the stored scopes and e-mail must stay as they
    // were: a renewal changes only the tokens and the expiry.
    EXPECT_EQ(stored->scopes, "calendar.readonly");
    if (c.renewed) {
        EXPECT_EQ(stored->expiresAt, clock.now() + 3600s);
    }
    const auto fetches = requestsTo("/events");
    ASSERT_EQ(fetches.size(), 1u);
    // The fetch has to carry the token now in the store, so a renewed one is already used in the
    // same pass.
    EXPECT_EQ(fetches[0].header("Authorization"), "Bearer " + stored->accessToken);
}

const std::string kNoNewRefresh = R"({"access_token":"fresh","expires_in":3600,"scope":"s"})";
const std::string kNewRefresh =
    R"({"access_token":"fresh","refresh_token":"r-new","expires_in":3600,"scope":"s","id_token":"i"})";

// An answer without a refresh token must not wipe the stored one, or the next renewal would be
// impossible. In the last case the token is within the leeway but there is nothing to renew it
// with, so it is sent as it is, without a token request.
INSTANTIATE_TEST_SUITE_P(
    Tokens, GoogleCalendarSyncRenewal,
    testing::Values(
        RenewalCase{"ExpiringKeepsTheOldRefreshToken", 30s, "r-old", kNoNewRefresh, true, "r-old"},
        RenewalCase{"ExpiredTakesTheNewRefreshToken", -10s, "r-old", kNewRefresh, true, "r-new"},
        RenewalCase{"FarFromExpiryIsUsedAsItIs", 120s, "r-old", kNewRefresh, false, "r-old"},
        RenewalCase{"WithoutRefreshTokenIsUsedStale", 30s, std::nullopt, kNewRefresh, false,
                    std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Stored expiries at the ends of what a date holds: the time left until them does not fit a
// duration, which once made a token that expired centuries ago look fresh.
TEST_F(GoogleCalendarSyncTest, ExpiriesAtTheEndsOfTheRangeAreComparedWithoutOverflow)
{
    struct Case {
        const char *name;
        Instant expiresAt;
        bool renewed;
    };
    const Case cases[] = {
        {"expired in the earliest year a date holds", Instant::min() + 24h, true},
        {"expiring in the latest year a date holds", Instant::max() - 24h, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one store, so each gets its own account. Neither has calendars, so a
        // pass settles only the tokens.
        const std::string account = c.renewed ? "early" : "late";
        store.saveToken({account,
                         account + "@example.com",
                         "old-" + account,
                         "r-old",
                         c.expiresAt,
                         "calendar.readonly",
                         {}});
        Sync(client, store, config, clock).syncOnce();
        EXPECT_EQ(store.token(account)->accessToken, c.renewed ? "fresh" : "old-" + account);
    }
}

// After a renewal the account keeps its calendars: each selected one gets exactly the fetched
// events, an empty answer clears them, and an unselected one is left alone.
TEST_F(GoogleCalendarSyncTest, PassReplacesEachSelectedCalendarsEvents)
{
    // 10s is within the leeway, so the pass renews the token before it fetches.
    addAccount("a", 10s);
    addCalendar("work", "a");
    addCalendar("empty", "a");
    addCalendar("hidden", "a", false);
    // The old events lie ahead of the clock, so they would still show up among the upcoming ones
    // if the pass failed to remove them.
    const Instant later = clock.now() + 48h;
    store.replaceEvents("work", {{"stale", "work", "Old", later, later + 1h, {}, {}, clock.now()}});
    store.replaceEvents("empty",
                        {{"gone", "empty", "Old", later, later + 1h, {}, {}, clock.now()}});
    // The start of w2 cannot be read, so that event alone is dropped and its neighbours are kept.
    eventsOf["work"] = R"({"items":[
        {"id":"w1","summary":"Planning","start":{"dateTime":"2023-11-15T09:00:00Z"},
         "end":{"dateTime":"2023-11-15T10:00:00Z"},"hangoutLink":"https://meet.google.com/p"},
        {"id":"w2","start":{"dateTime":"not a time"},"end":{"dateTime":"2023-11-15T10:00:00Z"}},
        {"id":"w3","start":{"date":"2023-11-16"},"end":{"date":"2023-11-17"}}]})";
    eventsOf["empty"] = R"({"items":[]})";

    // Moves the clock off the time at which the old events were stamped, so the stamps checked
    // below can only come from this pass.
    clock.advance(5s);
    Sync(client, store, config, clock).syncOnce();

    const Instant now = clock.now();
    EXPECT_EQ(eventsOfCalendar("work"),
              (std::vector<CalendarEvent>{
                  {"w1", "work", "Planning", at("2023-11-15 09:00:00"), at("2023-11-15 10:00:00"),
                   "https://meet.google.com/p", std::nullopt, now},
                  {"w3", "work", "Untitled", at("2023-11-16 00:00:00"), at("2023-11-17 00:00:00"),
                   std::nullopt, std::nullopt, now}}));
    EXPECT_TRUE(eventsOfCalendar("empty").empty());
    EXPECT_EQ(lastSynced("a", "work"), now);
    EXPECT_EQ(lastSynced("a", "empty"), now);
    // One renewal serves both calendars of the account.
    EXPECT_EQ(requestsTo("/token").size(), 1u);
    EXPECT_EQ(requestsTo("/events").size(), 2u);
    EXPECT_TRUE(requestsTo("hidden").empty());
}

TEST_F(GoogleCalendarSyncTest, FailingAccountEndsThePassAndTheLoopBacksOff)
{
    // An hour outlasts the test: it advances 241s in all, so the tokens stay far from the leeway.
    // The request counts below thus consist of event fetches alone.
    addAccount("second", 1h);
    addCalendar("cal-second", "second");
    // Gives the two accounts different save times, on which the order of the pass depends.
    clock.advance(1s);
    addAccount("first", 1h); // most recently saved: synced first
    addCalendar("cal-first", "first");
    eventsOf["cal-second"] = R"({"items":[]})";
    eventsOf["cal-first"] = R"({"items":[]})";
    failing = {"cal-first"};

    LogCapture log;
    Sync sync(client, store, config, clock);
    sync.start();
    // The count is the total since the start, not that of one pass. Waiting for the sleeper as
    // well makes sure the loop is already in its pause; otherwise the next advance could come
    // before the pause begins and not shorten it. A failed ASSERT leaves only this lambda, not the
    // test.
    auto passes = [&](std::size_t count) {
        ASSERT_TRUE(server.waitForRequests(count));
        ASSERT_TRUE(clock.waitForSleepers(1));
    };
    passes(1);
    EXPECT_TRUE(requestsTo("cal-second").empty());
    EXPECT_TRUE(log.contains("calendar sync failed (1x): HTTP status 500")) << log.joined();

    // One failure per pass, not per account: the pause is the base, then twice the base.
    clock.advance(60s);
    passes(2);
    EXPECT_TRUE(log.contains("calendar sync failed (2x)")) << log.joined();
    // The second pause is 120s, so after 119s there must be no new request. The single second
    // further down completes it.
    clock.advance(119s);
    EXPECT_EQ(server.requestCount(), 2u);
    {
        std::lock_guard lock(mutex);
        failing.clear();
    }
    clock.advance(1s);
    // Both accounts are fetched now, which takes the total from 2 to 4.
    passes(4);
    EXPECT_EQ(requestsTo("cal-second").size(), 1u);

    // A good pass sets the pause back to the base interval.
    clock.advance(60s);
    passes(6);
    sync.stop();
    EXPECT_FALSE(log.contains("(3x)")) << log.joined();
}

TEST_F(GoogleCalendarSyncTest, StartTwiceGivesOneLoopAndRestartPassesAtOnce)
{
    addAccount("a", 1h);
    addCalendar("cal", "a");
    eventsOf["cal"] = R"({"items":[]})";
    Sync sync(client, store, config, clock);
    sync.start();
    sync.start();
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(clock.waitForSleepers(1));
    // Gives a second loop 300ms to appear; the wait running out is the expected result.
    EXPECT_FALSE(clock.waitForSleepers(2, 300ms));
    EXPECT_EQ(server.requestCount(), 1u);

    sync.stop();
    // The sleep must have ended by the time stop returns, not some time later.
    EXPECT_EQ(clock.sleepingThreads(), 0u);
    sync.start();
    // The clock has not moved since the first pass, so this request can only come from the pass
    // made on starting.
    EXPECT_TRUE(server.waitForRequests(2));
    sync.stop();
}

} // namespace
} // namespace sayvelo
