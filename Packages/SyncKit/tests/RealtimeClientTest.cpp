// The realtime channel client against a local server that speaks the Phoenix channel protocol:
// frames and replies it cannot read, joins that fail, and a service that keeps failing a channel.
#include "SyncKit/RealtimeClient.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <TestSupport/TestWebSocketServer.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <system_error>

namespace sayvelo {
namespace {

using namespace std::chrono;
using nlohmann::json;
using test::ServerAction;

std::string reply(const json &frame, const json &payload)
{
    return json{{"topic", frame["topic"]},
                {"event", "phx_reply"},
                {"payload", payload},
                {"ref", frame["ref"]}}
        .dump();
}

const json kAccepted{{"status", "ok"}, {"response", json::object()}};
const json kRefused{{"status", "error"}, {"response", {{"reason", "unauthorized"}}}};

/// A frame the service sends about a channel outside any reply: "phx_error", "phx_close".
std::string channelEvent(const std::string &topic, const std::string &event,
                         const json &ref = nullptr)
{
    return json{{"topic", topic}, {"event", event}, {"payload", json::object()}, {"ref", ref}}
        .dump();
}

std::string channelError(const std::string &topic)
{
    return channelEvent(topic, "phx_error");
}

std::size_t linesWith(const LogCapture &capture, std::string_view text)
{
    const auto lines = capture.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const auto &line) {
            return line.message.find(text) != std::string::npos;
        }));
}

/// The handlers of one channel, counting what they were told.
struct Recorder {
    std::mutex mutex;
    std::vector<ChangeRecord> changes;
    std::atomic<int> joins{0};
    std::atomic<int> ended{0};

    RealtimeChannelHandlers handlers()
    {
        RealtimeChannelHandlers handlers;
        handlers.onChange = [this](const ChangeRecord &change) {
            std::lock_guard lock(mutex);
            changes.push_back(change);
        };
        handlers.onJoined = [this] { ++joins; };
        handlers.onEnded = [this] { ++ended; };
        return handlers;
    }
    std::size_t changeCount()
    {
        std::lock_guard lock(mutex);
        return changes.size();
    }
};

class RealtimeClientTest : public testing::Test {
protected:
    /// Answers heartbeats, and each join with what `m_joinReply` gives for it.
    RealtimeClientTest()
        : m_server([this] {
              test::TestWebSocketServer::Options options;
              options.onMessage = [this](const test::WebSocketMessage &message) {
                  const auto frame = json::parse(message.payload, nullptr, false);
                  std::vector<ServerAction> actions;
                  if (frame.value("event", "") == "heartbeat") {
                      actions.push_back(ServerAction::sendText(reply(frame, {{"status", "ok"}})));
                  } else if (frame.value("event", "") == "phx_join") {
                      std::lock_guard lock(m_mutex);
                      const auto topic = frame.value("topic", "");
                      if (auto answer = m_joinReply(topic, ++m_joins[topic], frame)) {
                          actions.push_back(ServerAction::sendText(*answer));
                      }
                  }
                  return actions;
              };
              return options;
          }())
    {
    }

    using JoinReply = std::function<std::optional<std::string>(const std::string &topic, int count,
                                                               const json &frame)>;
    void setJoinReply(JoinReply answer)
    {
        std::lock_guard lock(m_mutex);
        m_joinReply = std::move(answer);
    }
    int joinsOf(const std::string &topic)
    {
        std::lock_guard lock(m_mutex);
        return m_joins[topic];
    }
    std::shared_ptr<RealtimeChannel> join(const std::string &topic, Recorder &recorder,
                                          bool &joined)
    {
        return m_client.join(topic, {"notes", "user_id=eq.u1"}, recorder.handlers(), &joined);
    }
    /// Starts a join that blocks until its first join's outcome.
    std::future<std::shared_ptr<RealtimeChannel>> joinLater(const std::string &topic,
                                                            Recorder &recorder, bool &joined)
    {
        return std::async(std::launch::async, [this, topic, &recorder, &joined] {
            return join(topic, recorder, joined);
        });
    }

    /// Each failure of `topic`'s joins is logged and answered with one join the reconnect delay
    /// later, five in a row at most; then the channel ends. `failures` have been logged already.
    void expectRejoinsSpacedAndLimited(const std::string &topic, const LogCapture &capture)
    {
        const int joinsBefore = joinsOf(topic);
        for (int failure = 1; failure <= 5; ++failure) {
            SCOPED_TRACE(failure);
            // The failure was taken in: a rejoin waits on the clock.
            ASSERT_TRUE(test::eventually([&] {
                return linesWith(capture, "realtime.join failed") == std::size_t(failure);
            })) << capture.joined();
            m_clock.advance(milliseconds(6999));
            EXPECT_EQ(joinsOf(topic), joinsBefore + failure - 1);
            m_clock.advance(milliseconds(1));
            ASSERT_TRUE(test::eventually([&] { return joinsOf(topic) == joinsBefore + failure; }));
        }
        ASSERT_TRUE(
            test::eventually([&] { return capture.contains("realtime.rejoins exhausted"); }));
    }

    /// A recorder that outlives the client, which still tells its channels they ended when the
    /// test body is over.
    Recorder &newRecorder() { return m_recorders.emplace_back(); }

    std::list<Recorder> m_recorders;
    std::mutex m_mutex;
    JoinReply m_joinReply = [](const std::string &, int, const json &frame) {
        return std::optional(reply(frame, {{"status", "ok"}, {"response", json::object()}}));
    };
    std::map<std::string, int> m_joins;
    test::TestWebSocketServer m_server;
    ManualClock m_clock;
    RealtimeClient m_client{"http://127.0.0.1:" + std::to_string(m_server.port()), "anon-key",
                            [] { return std::nullopt; }, m_clock};
};

// A join reply of a shape no service sends used to throw on the reader thread and end the
// process, at every start again; now it fails that join as a refusal does, and is logged, and
// the channel is joined again 7 s later.
TEST_F(RealtimeClientTest, AJoinReplyItCannotReadOrARefusalFailsThatJoinAndARejoinFollows)
{
    const std::map<std::string, json> failing = {
        {"realtime:status-number", {{"status", 1}, {"response", json::object()}}},
        {"realtime:status-null", {{"status", nullptr}}},
        {"realtime:no-status", {{"response", json::object()}}},
        {"realtime:payload-text", "ok"},
        {"realtime:refused", kRefused},
    };
    setJoinReply([failing](const std::string &topic, int count, const json &frame) {
        const auto found = failing.find(topic);
        return std::optional(
            reply(frame, found != failing.end() && count == 1 ? found->second : kAccepted));
    });
    LogCapture capture;
    std::size_t failures = 0;
    for (const auto &[topic, payload] : failing) {
        SCOPED_TRACE(topic);
        Recorder &recorder = newRecorder();
        bool joined = true;
        // The first join's outcome is what `join` waits for; the rejoin follows in the background.
        join(topic, recorder, joined);
        EXPECT_FALSE(joined);
        // The failure is logged just after `join` is told of it.
        ASSERT_TRUE(test::eventually(
            [&] { return linesWith(capture, "realtime.join failed") == failures + 1; }));
        ++failures;
        m_clock.advance(seconds(7));
        ASSERT_TRUE(test::eventually([&] { return recorder.joins == 1; }));
        EXPECT_EQ(joinsOf(topic), 2);
        EXPECT_EQ(recorder.ended, 0);
    }
    EXPECT_EQ(linesWith(capture, "realtime.reply undecodable"), 4u) << capture.joined();
}

// A text frame that is not UTF-8 breaks the connection (the socket refuses it) while the join
// waits for its reply. The join used to wait out its time-out and end the channel for good: one
// connection, no rejoin, no line in the log.
TEST_F(RealtimeClientTest, ABadFrameDuringAJoinIsFollowedByAGoodRejoin)
{
    setJoinReply([](const std::string &, int count, const json &frame) {
        return std::optional(count == 1 ? std::string("{\"topic\":\"realtime:t\",\"event\":"
                                                      "\"phx_reply\",\"payload\":{\"status\":"
                                                      "\"ok\xff\"}}")
                                        : reply(frame, kAccepted));
    });
    LogCapture capture;
    Recorder &recorder = newRecorder();
    bool joined = true;
    join("realtime:t", recorder, joined);
    EXPECT_FALSE(joined);
    ASSERT_TRUE(test::eventually([&] { return capture.contains("realtime.join failed"); }));
    ASSERT_TRUE(test::eventually([&] { return capture.contains("realtime.connection lost"); }));
    ASSERT_TRUE(m_clock.waitForSleepers(1)); // the reconnect delay
    m_clock.advance(seconds(7));

    ASSERT_TRUE(test::eventually([&] { return recorder.joins == 1; }));
    EXPECT_EQ(m_server.handshakes().size(), 2u);
    EXPECT_EQ(joinsOf("realtime:t"), 2);
    EXPECT_EQ(recorder.ended, 0);
}

// A join left unanswered fails at its time-out and is joined again 7 s later; an answer that
// comes after the time-out still joins the channel, and then no rejoin follows.
TEST_F(RealtimeClientTest, AJoinLeftUnansweredTimesOutAndIsJoinedAgain)
{
    std::map<std::string, json> unanswered;
    setJoinReply([&](const std::string &topic, int count, const json &frame) {
        if (count == 1) {
            unanswered[topic] = frame;
            return std::optional<std::string>();
        }
        return std::optional(reply(frame, kAccepted));
    });
    LogCapture capture;
    for (const bool answeredLate : {false, true}) {
        SCOPED_TRACE(answeredLate ? "answered late" : "answered by the rejoin");
        const std::string topic = answeredLate ? "realtime:late" : "realtime:slow";
        const std::size_t failures = linesWith(capture, "realtime.join failed");
        Recorder &recorder = newRecorder();
        bool joined = false;
        auto joining = joinLater(topic, recorder, joined);
        ASSERT_TRUE(test::eventually([&] { return joinsOf(topic) == 1; }));
        // Timers run inside `advance`, so the time-out has been taken in when it returns.
        m_clock.advance(milliseconds(9999));
        EXPECT_EQ(linesWith(capture, "realtime.join failed"), failures);
        m_clock.advance(milliseconds(1));
        // The failure is logged just after `join` is told of it.
        ASSERT_TRUE(test::eventually(
            [&] { return linesWith(capture, "realtime.join failed") == failures + 1; }));
        // `join` returns at the time-out; what follows happens behind it.
        joining.get();
        EXPECT_FALSE(joined);
        if (answeredLate) {
            m_server.perform(ServerAction::sendText(reply(
                [&] {
                    std::lock_guard lock(m_mutex);
                    return unanswered[topic];
                }(),
                kAccepted)));
        } else {
            m_clock.advance(seconds(7));
        }

        ASSERT_TRUE(test::eventually([&] { return recorder.joins == 1; }));
        EXPECT_EQ(m_clock.pendingTasks(), 1u); // the heartbeat, no rejoin
        EXPECT_EQ(joinsOf(topic), answeredLate ? 1 : 2);
        EXPECT_EQ(recorder.ended, 0);
    }
}

TEST_F(RealtimeClientTest, FramesItCannotReadAreSkippedAndTheChannelGoesOn)
{
    Recorder &recorder = newRecorder();
    bool joined = false;
    const auto channel = join("realtime:t", recorder, joined);
    ASSERT_TRUE(joined);
    const auto change = [](const json &data) {
        return json{{"topic", "realtime:t"},
                    {"event", "postgres_changes"},
                    {"payload", {{"data", data}}},
                    {"ref", nullptr}}
            .dump();
    };
    const json record{{"id", "n1"}};
    for (const std::string &frame :
         {std::string("not json"), std::string(R"({"topic":1,"event":"phx_reply"})"),
          std::string(
              R"({"topic":"realtime:t","event":"phx_reply","payload":{"status":1},"ref":7})"),
          std::string(R"({"topic":"realtime:t","event":"postgres_changes","payload":5})"),
          change("not an object"), change({{"type", 3}, {"record", record}}),
          // The last second an instant holds, but not its last millisecond: the change is
          // kept, dated when it arrived.
          change({{"type", "INSERT"},
                  {"record", record},
                  {"commit_timestamp", "2262-04-11T23:47:16.999Z"}}),
          change({{"type", "UPDATE"},
                  {"record", record},
                  {"commit_timestamp", "2024-05-01T10:00:00.250Z"}})}) {
        m_server.perform(ServerAction::sendText(frame));
    }

    ASSERT_TRUE(test::eventually([&] { return recorder.changeCount() == 2; }));
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.changes[0].kind, ChangeRecord::Kind::Insert);
    EXPECT_EQ(recorder.changes[0].commitTimestamp, m_clock.now());
    EXPECT_EQ(recorder.changes[1].kind, ChangeRecord::Kind::Update);
    EXPECT_EQ(recorder.changes[1].commitTimestamp,
              Instant{sys_days{year{2024} / 5 / 1} + hours{10} + milliseconds{250}});
    EXPECT_EQ(recorder.ended, 0);
}

// A connection that cannot be had (the kernel refused its thread) used to throw out of `join`,
// which never throws, or out of the reader, which ends the process; now it fails that join like
// any other cause, or counts as a reconnect that failed.
TEST_F(RealtimeClientTest, AConnectionThatCannotBeMadeFailsTheJoinOrTheReconnect)
{
    std::atomic<int> connections = 0;
    std::atomic<bool> refuse = true;
    RealtimeClient client(
        "http://127.0.0.1:" + std::to_string(m_server.port()), "anon-key",
        [] { return std::nullopt; }, m_clock,
        [&, factory = defaultWebSocketTransportFactory()](const std::string &url,
                                                          const WebSocketHeaders &headers) {
            ++connections;
            if (refuse) {
                throw std::system_error(EAGAIN, std::generic_category(), "thread");
            }
            return factory(url, headers);
        });
    LogCapture capture;
    Recorder &recorder = newRecorder();
    bool joined = true;
    const auto channel =
        client.join("realtime:t", {"notes", "user_id=eq.u1"}, recorder.handlers(), &joined);
    EXPECT_FALSE(joined);
    ASSERT_TRUE(test::eventually([&] { return capture.contains("realtime.join failed"); }));
    refuse = false;
    m_clock.advance(seconds(7));
    ASSERT_TRUE(test::eventually([&] { return recorder.joins == 1; }));
    EXPECT_EQ(connections, 2);

    // Every reconnect is refused: five of them, 7 s apart, and the channel ends.
    refuse = true;
    m_server.perform(ServerAction::drop());
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(m_clock.waitForSleepers(1));
        m_clock.advance(seconds(7));
        ASSERT_TRUE(test::eventually([&] { return connections == 2 + attempt; }));
    }
    EXPECT_TRUE(test::eventually([&] { return recorder.ended == 1; }));
    EXPECT_TRUE(capture.contains("realtime.reconnects exhausted"));
}

// A service that fails a channel and then every join of it gets one join each reconnect delay,
// five in a row at most, as a broken connection gets reconnects; then the channel ends.
TEST_F(RealtimeClientTest, AChannelTheServiceKeepsFailingIsRejoinedSpacedAndLimited)
{
    setJoinReply([](const std::string &topic, int count, const json &frame) {
        return std::optional(count == 1 ? reply(frame, kAccepted) : channelError(topic));
    });
    LogCapture capture;
    Recorder &recorder = newRecorder();
    bool joined = false;
    const auto channel = join("realtime:failing", recorder, joined);
    ASSERT_TRUE(joined);
    ASSERT_EQ(m_clock.pendingTasks(), 1u); // the heartbeat

    m_server.perform(ServerAction::sendText(channelError("realtime:failing")));
    expectRejoinsSpacedAndLimited("realtime:failing", capture);
    ASSERT_TRUE(test::eventually([&] { return recorder.ended == 1; }));
    EXPECT_EQ(m_clock.pendingTasks(), 1u);
    m_clock.advance(minutes(1));
    EXPECT_EQ(joinsOf("realtime:failing"), 6);
    EXPECT_EQ(recorder.ended, 1);
}

// The same rule holds for the first join: one the service refuses every time is tried five times
// more, then `join` gives up.
TEST_F(RealtimeClientTest, AJoinTheServiceKeepsRefusingEndsAfterFiveRejoins)
{
    setJoinReply([](const std::string &, int, const json &frame) {
        return std::optional(reply(frame, kRefused));
    });
    LogCapture capture;
    Recorder &recorder = newRecorder();
    bool joined = true;
    join("realtime:refused", recorder, joined);
    EXPECT_FALSE(joined);
    EXPECT_EQ(recorder.ended, 0);
    expectRejoinsSpacedAndLimited("realtime:refused", capture);

    ASSERT_TRUE(test::eventually([&] { return recorder.ended == 1; }));
    EXPECT_EQ(recorder.joins, 0);
    m_clock.advance(minutes(1));
    EXPECT_EQ(joinsOf("realtime:refused"), 6);
}

// Phoenix names the join a failure or a close ends; a rejoin on the same connection closes the
// join it replaces, and that news must not end (or fail) the channel joined since.
TEST_F(RealtimeClientTest, AFailureOrCloseAboutAnEarlierJoinIsIgnored)
{
    std::string latestRef;
    setJoinReply([&](const std::string &, int, const json &frame) {
        latestRef = frame.value("ref", "");
        return std::optional(reply(frame, kAccepted));
    });
    LogCapture capture;
    Recorder &recorder = newRecorder();
    bool joined = false;
    const auto channel = join("realtime:t", recorder, joined);
    ASSERT_TRUE(joined);
    const std::string current = [&] {
        std::lock_guard lock(m_mutex);
        return latestRef;
    }();
    const auto change = json{
        {"topic", "realtime:t"},
        {"event", "postgres_changes"},
        {"payload", {{"data", {{"type", "INSERT"}, {"record", {{"id", "n1"}}}}}}},
        {"ref", nullptr}}.dump();
    for (const char *event : {"phx_error", "phx_close"}) {
        SCOPED_TRACE(event);
        const std::size_t changes = recorder.changeCount();
        m_server.perform(ServerAction::sendText(channelEvent("realtime:t", event, "earlier")));
        // Frames are handled in order: once the change is in, the event before it was too.
        m_server.perform(ServerAction::sendText(change));
        ASSERT_TRUE(test::eventually([&] { return recorder.changeCount() == changes + 1; }));
        EXPECT_EQ(recorder.ended, 0);
        EXPECT_EQ(m_clock.pendingTasks(), 1u); // the heartbeat, no rejoin
    }
    EXPECT_FALSE(capture.contains("realtime.join failed"));

    m_server.perform(ServerAction::sendText(channelEvent("realtime:t", "phx_close", current)));
    EXPECT_TRUE(test::eventually([&] { return recorder.ended == 1; }));
}

} // namespace
} // namespace sayvelo
