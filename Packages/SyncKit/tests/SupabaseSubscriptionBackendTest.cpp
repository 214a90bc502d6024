// Realtime subscriptions over our Phoenix channel client, against a local server that speaks the
// realtime service's protocol.
#include "SyncKit/SupabaseSubscriptionBackend.hpp"

#include "SyncKit/SyncError.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <Core/ThreadPool.hpp>
#include <TestSupport/RealtimeChange.hpp>
#include <TestSupport/TestWebSocketServer.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

namespace sayvelo {
namespace {

using namespace std::chrono;
using nlohmann::json;
using test::ServerAction;

constexpr const char *kUser = "6f1c2a4e-0000-4000-8000-00000000000a";

Instant at(milliseconds offset = {})
{
    return Instant{sys_days{year{2024} / 5 / 1} + hours{10} + offset};
}

std::size_t failuresLogged(const LogCapture &capture)
{
    const auto lines = capture.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto &line) {
        return line.message.find("realtime.join failed") != std::string::npos;
    }));
}

/// A change source that hands out prepared rows and remembers what it was asked.
class FakeChangeSource final : public RemoteChangeSource {
public:
    std::vector<RemoteRow> changedSince(std::string_view table, std::string_view userID,
                                        Instant since, std::stop_token) override
    {
        std::lock_guard lock(mutex);
        asked.push_back({std::string(table), std::string(userID), since});
        if (failing) {
            throw SyncError::rejected(400, "column " + std::string(table) +
                                               ".updated_at does not exist");
        }
        return std::exchange(rows, {});
    }

    struct Question {
        std::string table;
        std::string userID;
        Instant since;
    };
    std::mutex mutex;
    std::vector<Question> asked;
    std::vector<RemoteRow> rows;
    bool failing = false;
};

json frameOf(const test::WebSocketMessage &message)
{
    return json::parse(message.payload, nullptr, false);
}

/// The realtime service: accepts every join (refuses topics with "refused" in them, leaves those
/// with "silent" unanswered) and answers heartbeats.
test::TestWebSocketServer::Options phoenix()
{
    test::TestWebSocketServer::Options options;
    options.onMessage = [](const test::WebSocketMessage &message) {
        const auto frame = frameOf(message);
        std::vector<ServerAction> actions;
        const bool silent = frame.value("topic", "").find("silent") != std::string::npos;
        if (!silent &&
            (frame.value("event", "") == "phx_join" || frame.value("event", "") == "heartbeat")) {
            const bool refused =
                frame["topic"].get<std::string>().find("refused") != std::string::npos;
            actions.push_back(ServerAction::sendText(json{
                {"topic", frame["topic"]},
                {"event", "phx_reply"},
                {"payload",
                 refused ? json{{"status", "error"}, {"response", {{"reason", "unauthorized"}}}}
                         : json{{"status", "ok"}, {"response", json::object()}}},
                {"ref", frame["ref"]}}.dump()));
        }
        return actions;
    };
    return options;
}

std::string change(const std::string &table, const std::string &type, const json &record,
                   const json &oldRecord = json::object())
{
    return test::realtimeChange("realtime:tolvane:" + table + ":" + kUser, table, type, record,
                                oldRecord);
}

class SupabaseSubscriptionBackendTest : public testing::Test {
protected:
    std::vector<json> framesOfEvent(const std::string &event) const
    {
        std::vector<json> frames;
        for (const auto &message : m_server.messages()) {
            const auto frame = frameOf(message);
            if (frame.value("event", "") == event) {
                frames.push_back(frame);
            }
        }
        return frames;
    }
    bool waitForEvent(const std::string &event, std::size_t count)
    {
        return test::eventually([&] { return framesOfEvent(event).size() >= count; });
    }

    test::TestWebSocketServer m_server{phoenix()};
    ManualClock m_clock{at()};
    FakeChangeSource m_changes;
    RealtimeClient m_client{"http://127.0.0.1:" + std::to_string(m_server.port()), "anon-key",
                            [] { return std::optional<std::string>("user-token"); }, m_clock,
                            defaultWebSocketTransportFactory()};
    ThreadPool m_pool{1};
    SupabaseSubscriptionBackend m_backend{m_client, &m_changes, m_clock, m_pool};
};

TEST_F(SupabaseSubscriptionBackendTest, JoinsOneChannelPerTableAndUser)
{
    const auto handle = m_backend.subscribe("notes", kUser);
    ASSERT_TRUE(m_server.waitForHandshakes(1));
    EXPECT_EQ(m_server.handshakes()[0].target, "/realtime/v1/websocket?apikey=anon-key&vsn=1.0.0");
    const auto joins = framesOfEvent("phx_join");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0]["topic"], std::string("realtime:tolvane:notes:") + kUser);
    EXPECT_EQ(joins[0]["payload"]["config"]["postgres_changes"],
              json::parse(std::string(R"([{"event":"*","schema":"public","table":"notes",)") +
                          R"("filter":"user_id=eq.)" + kUser + R"("}])"));
    EXPECT_EQ(joins[0]["payload"]["access_token"], "user-token");
    EXPECT_EQ(joins[0]["ref"], joins[0]["join_ref"]);
    EXPECT_FALSE(handle.events->isClosed());
}

TEST_F(SupabaseSubscriptionBackendTest, TranslatesInsertsUpdatesAndDeletes)
{
    const auto handle = m_backend.subscribe("notes", kUser);
    const json record{{"id", "n1"},
                      {"user_id", kUser},
                      {"title", "2024-05-01T09:00:00Z"},
                      {"updated_at", "2024-05-01T10:00:00.25+00:00"}};
    m_server.perform(ServerAction::sendText(change("notes", "INSERT", record)));
    m_server.perform(ServerAction::sendText(change("notes", "UPDATE", record)));
    m_server.perform(ServerAction::sendText(change("notes", "DELETE", {}, {{"id", 42}})));
    m_server.perform(ServerAction::sendText(change("notes", "DELETE", {}, {{"id", "n1"}})));

    const RemoteRow row{"n1",
                        at(milliseconds(250)),
                        {{"id", SendableValue::string("n1")},
                         {"user_id", SendableValue::string(kUser)},
                         {"title", SendableValue::string("2024-05-01T09:00:00Z")},
                         {"updated_at", SendableValue::string("2024-05-01T10:00:00.25+00:00")}}};
    const RemoteEvent expected[] = {RemoteEvent::upsert(row), RemoteEvent::upsert(row),
                                    RemoteEvent::remove("n1", at(milliseconds(123)))};
    for (const auto &event : expected) {
        EXPECT_EQ(handle.events->receiveFor(seconds(10)), event);
    }
    EXPECT_EQ(handle.events->size(), 0u);
}

TEST(SupabaseSubscriptionBackend, RowsTakeTheirTimeFromUpdatedThenCreated)
{
    const Instant now = at(hours(5));
    struct Case {
        const char *name;
        json record;
        Instant expected;
    };
    const Case cases[] = {
        {"milliseconds and Z",
         {{"id", "a"}, {"updated_at", "2024-05-01T10:00:00.250Z"}},
         at(milliseconds(250))},
        {"no fraction",
         {{"id", "a"}, {"updated_at", "2024-05-01T10:00:01Z"}},
         at(milliseconds(1000))},
        {"nine digits and an offset",
         {{"id", "a"}, {"updated_at", "2024-05-01T12:00:00.123456789+02:00"}},
         at(milliseconds(123))},
        {"date only falls back to created_at",
         {{"id", "a"}, {"updated_at", "2024-05-01"}, {"created_at", "2024-05-01T10:00:02Z"}},
         at(milliseconds(2000))},
        {"a moment past the last an instant holds falls back to created_at",
         {{"id", "a"},
          {"updated_at", "2262-04-11T23:47:16.999Z"},
          {"created_at", "2024-05-01T10:00:02Z"}},
         at(milliseconds(2000))},
        {"neither gives now", {{"id", "a"}, {"updated_at", 5}}, now},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = SupabaseSubscriptionBackend::remoteRow(c.record, now);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->updatedAt, c.expected);
    }

    const auto row = SupabaseSubscriptionBackend::remoteRow(
        {{"id", "a"}, {"n", 3}, {"d", 2.5}, {"b", true}, {"z", nullptr}, {"o", {{"k", 1}}}}, now);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->payload, (Payload{{"id", SendableValue::string("a")},
                                     {"n", SendableValue::integer(3)},
                                     {"d", SendableValue::real(2.5)},
                                     {"b", SendableValue::boolean(true)},
                                     {"z", SendableValue::null()},
                                     {"o", SendableValue::string(R"({"k":1})")}}));
    EXPECT_EQ(SupabaseSubscriptionBackend::remoteRow({{"id", 7}}, now), std::nullopt);
    EXPECT_EQ(SupabaseSubscriptionBackend::remoteRow(json::object(), now), std::nullopt);
}

TEST_F(SupabaseSubscriptionBackendTest, SendsAHeartbeatEveryTwentyFiveSeconds)
{
    const auto handle = m_backend.subscribe("notes", kUser);
    m_clock.advance(seconds(24));
    EXPECT_TRUE(framesOfEvent("heartbeat").empty());
    m_clock.advance(seconds(1));
    ASSERT_TRUE(waitForEvent("heartbeat", 1));
    EXPECT_EQ(framesOfEvent("heartbeat")[0]["topic"], "phoenix");
}

TEST_F(SupabaseSubscriptionBackendTest, ReconnectsRejoinsAndCatchesUpOnWhatItMissed)
{
    const auto handle = m_backend.subscribe("notes", kUser);
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(m_changes.mutex);
        return m_changes.asked.size() == 1;
    }));
    m_server.perform(
        ServerAction::sendText(change("notes", "UPDATE", {{"id", "n1"}, {"user_id", kUser}})));
    ASSERT_TRUE(handle.events->receiveFor(seconds(10)));
    {
        std::lock_guard lock(m_changes.mutex);
        // A change made while the connection is down, read back after the rejoin.
        m_changes.rows = {RemoteRow{"n2", at(hours(1)), {{"id", SendableValue::string("n2")}}}};
    }

    m_server.perform(ServerAction::drop());
    ASSERT_TRUE(m_clock.waitForSleepers(1));
    m_clock.advance(seconds(7));
    ASSERT_TRUE(m_server.waitForHandshakes(2));
    ASSERT_TRUE(waitForEvent("phx_join", 2));

    const auto caughtUp = handle.events->receiveFor(seconds(10));
    ASSERT_TRUE(caughtUp);
    ASSERT_TRUE(caughtUp->upsertedRow());
    EXPECT_EQ(caughtUp->upsertedRow()->id, "n2");
    std::lock_guard lock(m_changes.mutex);
    ASSERT_EQ(m_changes.asked.size(), 2u);
    EXPECT_EQ(m_changes.asked[1].table, "notes");
    EXPECT_EQ(m_changes.asked[1].userID, kUser);
    EXPECT_EQ(m_changes.asked[1].since, at(milliseconds(123))); // the newest change delivered
}

TEST_F(SupabaseSubscriptionBackendTest, AFailedCatchUpIsLoggedAndTheLiveChangesGoOn)
{
    {
        std::lock_guard lock(m_changes.mutex);
        m_changes.failing = true;
    }
    LogCapture capture;
    const auto handle = m_backend.subscribe("folders", kUser);
    ASSERT_TRUE(test::eventually([&] { return capture.contains("catch-up failed table=folders"); }))
        << capture.joined();

    m_server.perform(
        ServerAction::sendText(change("folders", "INSERT", {{"id", "f1"}, {"user_id", kUser}})));
    const auto live = handle.events->receiveFor(seconds(10));
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->upsertedRow());
    EXPECT_EQ(live->upsertedRow()->id, "f1");
}

TEST_F(SupabaseSubscriptionBackendTest, CancelLeavesOnceAndEndsTheStream)
{
    const auto handle = m_backend.subscribe("notes", kUser);
    handle.subscription->cancel();
    handle.subscription->cancel();
    ASSERT_TRUE(waitForEvent("phx_leave", 1));
    EXPECT_TRUE(handle.events->isClosed());

    auto dropped = m_backend.subscribe("folders", kUser);
    dropped.subscription.reset();
    ASSERT_TRUE(waitForEvent("phx_leave", 2));
    EXPECT_EQ(framesOfEvent("phx_leave")[1]["topic"],
              std::string("realtime:tolvane:folders:") + kUser);
    EXPECT_TRUE(test::eventually([&] { return dropped.events->isClosed(); }));
    EXPECT_EQ(framesOfEvent("phx_leave").size(), 2u);
}

// A refused join is tried again 7 s later, five times at most; then the stream has ended.
TEST_F(SupabaseSubscriptionBackendTest, AJoinTheServiceKeepsRefusingGivesAnEndedStream)
{
    LogCapture capture;
    // The subscription is handed back at the first refusal; the rejoins go on behind it.
    const auto handle = m_backend.subscribe("refused", kUser);
    EXPECT_FALSE(handle.events->isClosed());
    for (std::size_t failures = 1; failures <= 5; ++failures) {
        ASSERT_TRUE(test::eventually([&] { return failuresLogged(capture) == failures; }));
        m_clock.advance(seconds(7));
    }
    ASSERT_TRUE(test::eventually([&] { return handle.events->isClosed(); }));
    EXPECT_EQ(framesOfEvent("phx_join").size(), 6u);
    EXPECT_EQ(handle.events->receive(), std::nullopt);
    handle.subscription->cancel();
    EXPECT_TRUE(framesOfEvent("phx_leave").empty());
}

TEST_F(SupabaseSubscriptionBackendTest, ABurstOfChangesArrivesWhole)
{
    const auto handle = m_backend.subscribe("notes", kUser);
    for (int i = 0; i < 200; ++i) {
        m_server.perform(ServerAction::sendText(
            change("notes", "INSERT", {{"id", "n" + std::to_string(i)}, {"user_id", kUser}})));
    }
    ASSERT_TRUE(test::eventually([&] { return handle.events->size() == 200; }));
    EXPECT_EQ(handle.events->droppedCount(), 0u);
    EXPECT_EQ(handle.events->tryReceive()->upsertedRow()->id, "n0");
}

TEST_F(SupabaseSubscriptionBackendTest, ARefreshedTokenReachesTheJoinedChannels)
{
    const auto notes = m_backend.subscribe("notes", kUser);
    const auto folders = m_backend.subscribe("folders", kUser);
    m_backend.updateAccessToken("new-token");
    ASSERT_TRUE(waitForEvent("access_token", 2));
    for (const auto &frame : framesOfEvent("access_token")) {
        EXPECT_EQ(frame["payload"]["access_token"], "new-token");
    }
    EXPECT_TRUE(framesOfEvent("phx_leave").empty());
}

// Each join left unanswered times out after ten seconds and is tried again 7 s later, five
// times at most; then the stream has ended.
TEST_F(SupabaseSubscriptionBackendTest, AJoinWithoutAnAnswerTimesOutAndIsTriedAgain)
{
    LogCapture capture;
    auto pending =
        std::async(std::launch::async, [&] { return m_backend.subscribe("silent", kUser); });
    for (std::size_t joins = 1; joins <= 6; ++joins) {
        SCOPED_TRACE(joins);
        ASSERT_TRUE(waitForEvent("phx_join", joins));
        // Timers run inside `advance`, so a time-out has been taken in when it returns.
        m_clock.advance(milliseconds(9999));
        EXPECT_EQ(failuresLogged(capture), joins - 1);
        m_clock.advance(milliseconds(1));
        EXPECT_EQ(failuresLogged(capture), std::min<std::size_t>(joins, 5));
        if (joins == 1) {
            // The subscription is handed back at the first time-out, not after the rejoins.
            ASSERT_EQ(pending.wait_for(seconds(30)), std::future_status::ready);
        }
        if (joins < 6) {
            m_clock.advance(seconds(7));
        }
    }
    const auto handle = pending.get();
    ASSERT_TRUE(test::eventually([&] { return handle.events->isClosed(); }));
    EXPECT_EQ(framesOfEvent("phx_join").size(), 6u);
    EXPECT_TRUE(capture.contains("realtime.rejoins exhausted"));
}

TEST_F(SupabaseSubscriptionBackendTest, GivesUpAfterFiveFailedReconnects)
{
    std::string deadURL;
    {
        test::TestWebSocketServer gone;
        deadURL = gone.url("/realtime/v1/websocket");
    }
    std::atomic<int> connections{0};
    RealtimeClient client(
        "http://127.0.0.1:" + std::to_string(m_server.port()), "anon-key",
        [] { return std::nullopt; }, m_clock,
        [&, factory = defaultWebSocketTransportFactory()](const std::string &url,
                                                          const WebSocketHeaders &headers) {
            return factory(connections++ == 0 ? url : deadURL, headers);
        });
    SupabaseSubscriptionBackend backend(client, nullptr, m_clock, m_pool);
    const auto handle = backend.subscribe("notes", kUser);
    EXPECT_FALSE(handle.events->isClosed());

    m_server.perform(ServerAction::drop());
    for (int attempt = 1; attempt <= 5; ++attempt) {
        ASSERT_TRUE(m_clock.waitForSleepers(1)) << attempt;
        EXPECT_FALSE(handle.events->isClosed());
        m_clock.advance(seconds(7));
        ASSERT_TRUE(test::eventually([&] { return connections == attempt + 1; })) << attempt;
    }
    EXPECT_TRUE(test::eventually([&] { return handle.events->isClosed(); }));
    EXPECT_EQ(connections, 6);
}

} // namespace
} // namespace sayvelo
