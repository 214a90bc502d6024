// The realtime channel client against a local server that speaks the Phoenix channel protocol:
// frames and replies it cannot read, and a service that keeps failing a channel.
#include "SyncKit/RealtimeClient.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <TestSupport/TestWebSocketServer.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <list>
#include <map>
#include <mutex>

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

std::string channelError(const std::string &topic)
{
    return json{
        {"topic", topic}, {"event", "phx_error"}, {"payload", json::object()}, {"ref", nullptr}}
        .dump();
}

/// The handlers of one channel, counting what they were told.
struct Recorder {
    std::mutex mutex;
    std::vector<ChangeRecord> changes;
    std::atomic<int> ended{0};

    RealtimeChannelHandlers handlers()
    {
        RealtimeChannelHandlers handlers;
        handlers.onChange = [this](const ChangeRecord &change) {
            std::lock_guard lock(mutex);
            changes.push_back(change);
        };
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
// process, at every start again.
TEST_F(RealtimeClientTest, AJoinReplyItCannotReadFailsThatJoinAndTheReaderGoesOn)
{
    const std::map<std::string, json> garbled = {
        {"realtime:status-number", {{"status", 1}, {"response", json::object()}}},
        {"realtime:status-null", {{"status", nullptr}}},
        {"realtime:no-status", {{"response", json::object()}}},
        {"realtime:payload-text", "ok"},
    };
    setJoinReply([garbled](const std::string &topic, int, const json &frame) {
        const auto found = garbled.find(topic);
        return std::optional(reply(
            frame, found != garbled.end() ? found->second
                                          : json{{"status", "ok"}, {"response", json::object()}}));
    });
    LogCapture capture;
    for (const auto &[topic, payload] : garbled) {
        SCOPED_TRACE(topic);
        Recorder &recorder = newRecorder();
        bool joined = true;
        join(topic, recorder, joined);
        EXPECT_FALSE(joined);
        EXPECT_EQ(recorder.ended, 1);
    }
    EXPECT_TRUE(capture.contains("realtime.reply undecodable")) << capture.joined();

    Recorder &recorder = newRecorder();
    bool joined = false;
    join("realtime:fine", recorder, joined);
    EXPECT_TRUE(joined);
    EXPECT_EQ(recorder.ended, 0);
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

// A service that fails a channel and then every join of it gets one join each reconnect delay,
// five in a row at most, as a broken connection gets reconnects; then the channel ends.
TEST_F(RealtimeClientTest, AChannelTheServiceKeepsFailingIsRejoinedSpacedAndLimited)
{
    setJoinReply([](const std::string &topic, int count, const json &frame) {
        return std::optional(count == 1
                                 ? reply(frame, {{"status", "ok"}, {"response", json::object()}})
                                 : channelError(topic));
    });
    Recorder &recorder = newRecorder();
    bool joined = false;
    const auto channel = join("realtime:failing", recorder, joined);
    ASSERT_TRUE(joined);
    ASSERT_EQ(m_clock.pendingTasks(), 1u); // the heartbeat

    m_server.perform(ServerAction::sendText(channelError("realtime:failing")));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        // The failure was taken in: a rejoin waits on the clock beside the heartbeat.
        ASSERT_TRUE(test::eventually([&] { return m_clock.pendingTasks() == 2; }));
        m_clock.advance(milliseconds(6999));
        EXPECT_EQ(joinsOf("realtime:failing"), attempt);
        m_clock.advance(milliseconds(1));
        ASSERT_TRUE(test::eventually([&] { return joinsOf("realtime:failing") == attempt + 1; }));
    }
    ASSERT_TRUE(test::eventually([&] { return recorder.ended == 1; }));
    EXPECT_EQ(m_clock.pendingTasks(), 1u);
    m_clock.advance(minutes(1));
    EXPECT_EQ(joinsOf("realtime:failing"), 6);
    EXPECT_EQ(recorder.ended, 1);
}

} // namespace
} // namespace sayvelo
