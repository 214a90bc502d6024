// The session life of both streaming engines: first against the stub transport, then against
// scripted local WebSocket servers speaking each provider's wire format.
#include "StreamingTestSupport.hpp"

#include "TranscriptionKit/BeastWebSocketTransport.hpp"
#include "TranscriptionKit/TranscriptionError.hpp"
#include "TranscriptionKit/WebSocketError.hpp"

#include <Core/ManualClock.hpp>
#include <TestSupport/TestCertificates.hpp>
#include <TestSupport/TestWebSocketServer.hpp>
#include <TestSupport/ThreadLimit.hpp>
#include <TestSupport/ThrownBy.hpp>
#include <TestSupport/Wait.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

using test::ServerAction;
using test::StreamingProvider;
using test::TestWebSocketServer;
using test::WebSocketMessage;
using testing::HasSubstr;

// The key given to the engines. The expected Authorization values of the providers contain it, and
// EchoedKeyNeverReachesTheError searches for it, so it cannot be changed here alone.
constexpr const char *kKey = "k-123";

// Runs each test once per provider without a network. The clock moves only when a test advances
// it, so time-outs happen at exact moments. Engines live inside the tests and are gone before the
// clock and the connections they use.
class StreamingSessionWithStub : public testing::TestWithParam<StreamingProvider> {
protected:
    std::unique_ptr<StreamingTranscriber> make(std::string key = kKey)
    {
        return GetParam().make(std::move(key), m_clock, m_connections.factory(), "wss://stt.test");
    }

    ManualClock m_clock;
    test::StubConnections m_connections;
};

TEST_P(StreamingSessionWithStub, DeliversPartialAndFinalThenClosedOnce)
{
    auto engine = make();
    engine->open(std::nullopt);
    // Only valid after open(), which is what creates the connection.
    auto &stub = m_connections.last();

    stub.simulateIncoming(WebSocketFrame::text(GetParam().partialMessage("hel")));
    // Neither this binary frame nor the broken text after it may produce an update or end the
    // session; the final text that follows still has to arrive.
    stub.simulateIncoming(WebSocketFrame::data("binary is ignored"));
    stub.simulateIncoming(WebSocketFrame::text("not json"));
    stub.simulateIncoming(WebSocketFrame::text(GetParam().finalMessage("Hello there.")));
    engine->finish();
    // The peer closes after finish(), so this is the normal end and brings no error.
    stub.simulateClose();

    EXPECT_EQ(test::drain(engine->updates()),
              (std::vector<StreamingUpdate>{StreamingUpdate::partial("hel"),
                                            StreamingUpdate::final("Hello there."),
                                            StreamingUpdate::closed()}));
    // Cancelling a session that has ended, even twice, must not queue a second closed update.
    engine->cancel();
    engine->cancel();
    EXPECT_FALSE(engine->updates()->tryReceive());
}

TEST_P(StreamingSessionWithStub, SendsAudioUnchangedUntilCancelled)
{
    auto engine = make();
    engine->open(std::nullopt);
    auto &stub = m_connections.last();
    // The length is given because the second byte is zero and would otherwise end the string.
    const std::string chunk("\x01\x00\xff\x7f", 4);

    engine->send(chunk);
    engine->finish();
    // finish() sends the closing message but does not shut the session for audio. Only cancel()
    // makes a later send() throw.
    engine->send("after finish");
    engine->cancel();

    EXPECT_EQ(stub.sent(),
              (std::vector<WebSocketFrame>{WebSocketFrame::data(chunk),
                                           WebSocketFrame::text(GetParam().closingMessage),
                                           WebSocketFrame::data("after finish")}));
    EXPECT_TRUE(stub.isClosed());
    EXPECT_EQ(test::thrownBy<TranscriptionError>([&] { engine->send(chunk); }),
              TranscriptionError::invalidResponse("session not open"));
}

TEST_P(StreamingSessionWithStub, RefusesCallsOutOfTurn)
{
    auto keyless = make("");
    EXPECT_EQ(test::thrownBy<TranscriptionError>([&] { keyless->open(std::nullopt); }),
              TranscriptionError::missingAPIKey());
    // The missing key is noticed before a connection is made, so no request goes out without
    // credentials.
    EXPECT_TRUE(m_connections.all().empty());

    auto engine = make();
    EXPECT_EQ(test::thrownBy<TranscriptionError>([&] { engine->send("pcm"); }),
              TranscriptionError::invalidResponse("session not open"));
    // Finishing an unopened session does nothing, and the open() that follows still works.
    engine->finish();
    EXPECT_TRUE(m_connections.all().empty());
    engine->open(std::nullopt);
    // The second open() is refused and leaves the first connection as the only one.
    EXPECT_EQ(test::thrownBy<TranscriptionError>([&] { engine->open(std::nullopt); }),
              TranscriptionError::invalidResponse("session already open"));
    EXPECT_EQ(m_connections.all().size(), 1u);
}

TEST_P(StreamingSessionWithStub, CancelBeforeOpenStillEndsTheStream)
{
    auto engine = make();

    // There is no connection to close here, but the stream still has to end, or a reader draining
    // it would wait for ever.
    engine->cancel();

    EXPECT_EQ(test::drain(engine->updates()),
              std::vector<StreamingUpdate>{StreamingUpdate::closed()});
}

TEST_P(StreamingSessionWithStub, CancelGetsInWhileTheReceiverIsBlocked)
{
    auto engine = make();
    engine->open(std::nullopt);
    auto &stub = m_connections.last();
    // Waits until the receiving thread is really blocked. Otherwise cancel() could get in before
    // it, and the case meant here would go untested.
    ASSERT_TRUE(test::eventually([&] { return stub.waitingReceivers() == 1; }));

    // Has to close the connection to wake the receiver. The failure this causes in the receiver
    // must not reach the reader as an error.
    engine->cancel();

    EXPECT_TRUE(stub.isClosed());
    EXPECT_EQ(test::drain(engine->updates()),
              std::vector<StreamingUpdate>{StreamingUpdate::closed()});
}

// A service that never answers the closing message must not keep the dictation waiting.
TEST_P(StreamingSessionWithStub, FinishClosesTheSessionAfterTenSilentSeconds)
{
    auto engine = make();
    engine->open(std::nullopt);
    auto &stub = m_connections.last();
    stub.simulateIncoming(WebSocketFrame::text(GetParam().finalMessage("kept")));
    engine->finish();

    // One millisecond short of the limit: 9999 ms leave the connection open, and one more makes
    // the full 10,000.
    m_clock.advance(std::chrono::milliseconds(9999));
    EXPECT_FALSE(stub.isClosed());
    m_clock.advance(std::chrono::milliseconds(1));

    // Checked without waiting, so the close has to happen within advance().
    EXPECT_TRUE(stub.isClosed());
    // The time-out is a normal end: text that came before it is kept, and no error is added.
    EXPECT_EQ(
        test::drain(engine->updates()),
        (std::vector<StreamingUpdate>{StreamingUpdate::final("kept"), StreamingUpdate::closed()}));
}

// A connection whose peer stopped reading (a network gone silent): every send hangs until the
// connection is closed, then fails; a receive waits until then too.
class StalledConnection final : public WebSocketTransport {
public:
    void sendData(std::string_view) override { hang(); }
    void sendText(std::string_view) override { hang(); }
    // Never yields a frame; it can only end by throwing once the connection is closed.
    WebSocketFrame receive() override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_closed; });
        throw WebSocketError::closedByPeer();
    }
    void close() noexcept override
    {
        {
            // The flag changes under the lock, so a waiter cannot check it, miss the change and
            // then sleep through the notification. Closing again is harmless, which the test
            // relies on when it closes the connection itself.
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        // A sender and the receiver may both be waiting, so all of them are woken.
        m_changed.notify_all();
    }
    std::size_t hangingSends() const
    {
        std::lock_guard lock(m_mutex);
        return m_hanging;
    }

private:
    // Waits for close() and then fails as a send. The count covers only the time spent waiting, so
    // the test can see when a send is stuck. On a connection already closed the wait returns at
    // once.
    void hang()
    {
        std::unique_lock lock(m_mutex);
        ++m_hanging;
        m_changed.wait(lock, [&] { return m_closed; });
        --m_hanging;
        throw WebSocketError::sendFailed("The connection was closed.");
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::size_t m_hanging = 0;
};

TEST_P(StreamingSessionWithStub, FinishStuckOnADeadConnectionStillEndsAfterTenSeconds)
{
    auto connection = std::make_shared<StalledConnection>();
    // The factory hands out the one connection the test holds too, so the test can watch it and
    // release it.
    auto engine = GetParam().make(
        kKey, m_clock, [&](const std::string &, const WebSocketHeaders &) { return connection; },
        "wss://stt.test");
    engine->open(std::nullopt);

    // Runs on a thread of its own because finish() blocks in the send, while this thread has to
    // move the clock.
    auto finishing = std::async(std::launch::async, [&] { engine->finish(); });
    // The clock may move only once the closing message is stuck, so the time-out has to be running
    // by then. The result is kept for later instead of asserted: leaving here would destroy the
    // future, which waits for a finish() that nobody releases.
    const bool sending = test::eventually([&] { return connection->hangingSends() == 1; });
    m_clock.advance(std::chrono::seconds(10));
    // These ten seconds are real time, a margin for the thread to return. The session's own ten
    // have already passed on the manual clock.
    const bool finished = finishing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    connection->close(); // lets a finish() that is still hanging return, so the test can end
    finishing.get();

    EXPECT_TRUE(sending);
    EXPECT_TRUE(finished) << "finish() still hangs after the finish time-out";
    EXPECT_EQ(test::drain(engine->updates()),
              std::vector<StreamingUpdate>{StreamingUpdate::closed()});
}

// A refused receiving thread used to throw out of `open` as no transcription error and leave
// the connection held, so every later open failed as "session already open".
TEST_P(StreamingSessionWithStub, AnOpenWhoseThreadTheKernelRefusesFailsAndTheNextOneConnects)
{
    // Runs in a process of its own.
    const auto child = [this]() -> int {
        auto engine = make();
        {
            // The limit covers only the first open(), so the second one can get its thread.
            const test::ThreadLimit limit(0);
            if (!limit.holds()) {
                return 1;
            }
            try {
                engine->open(std::nullopt);
                return test::childFailed("opened without a receiving thread");
            } catch (const TranscriptionError &error) {
                // The refused thread has to arrive as a network error; another kind fails the test
                // with its text.
                if (error.kind() != TranscriptionError::Kind::NetworkError) {
                    return test::childFailed(error.what());
                }
            }
        }
        // Works only if the failed attempt let go of its connection, because an engine that still
        // holds one refuses to open again.
        engine->open(std::nullopt);
        m_connections.last().simulateIncoming(
            WebSocketFrame::text(GetParam().finalMessage("Hello there.")));
        // Takes the very first update, so an error or a closed update left over from the failed
        // attempt would fail the test.
        const auto update = engine->updates()->receive();
        return update == StreamingUpdate::final("Hello there.") ? 0 : test::childFailed("no text");
    };
    const test::DeathTestsInFreshProcesses fresh;
    EXPECT_EXIT(std::exit(child()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Providers, StreamingSessionWithStub,
                         testing::ValuesIn(test::streamingProviders()), test::providerName);

// Uses real connections to a local server, but still a manual clock: the session's time-outs
// cannot fire by themselves, however slow the machine is.
class StreamingSessionWithServer : public testing::TestWithParam<StreamingProvider> {
protected:
    std::unique_ptr<StreamingTranscriber>
    make(const TestWebSocketServer &server,
         WebSocketTransportFactory factory = defaultWebSocketTransportFactory(),
         const std::string &host = "127.0.0.1")
    {
        return GetParam().make(kKey, m_clock, std::move(factory), server.url("", host));
    }

    // A provider that answers the closing message with its last result and a normal close.
    TestWebSocketServer::Options speaking()
    {
        TestWebSocketServer::Options options;
        options.onConnect = {ServerAction::sendText(GetParam().partialMessage("hel"))};
        // Keeps its own copy of the provider, since the server calls this later. Only the exact
        // closing message is answered, so audio alone brings no reply.
        options.onMessage = [provider = GetParam()](const WebSocketMessage &message) {
            if (message.text && message.payload == provider.closingMessage) {
                return std::vector<ServerAction>{
                    ServerAction::sendText(provider.finalMessage("hello world")),
                    ServerAction::close(1000)};
            }
            return std::vector<ServerAction>{};
        };
        return options;
    }

    // Sends three chunks filled with the bytes 0, 1 and 2, then the closing message: four messages
    // for the server, told apart by their content.
    void dictate(StreamingTranscriber &engine)
    {
        engine.open(std::nullopt);
        for (int i = 0; i < 3; ++i) {
            engine.send(std::string(3200, static_cast<char>(i)));
        }
        engine.finish();
    }

    // What `speaking()` answers a whole dictation with.
    static std::vector<StreamingUpdate> spokenAnswer()
    {
        return {StreamingUpdate::partial("hel"), StreamingUpdate::final("hello world"),
                StreamingUpdate::closed()};
    }

    ManualClock m_clock;
};

TEST_P(StreamingSessionWithServer, SpeaksTheProviderProtocol)
{
    TestWebSocketServer server(speaking());
    auto engine = make(server);

    dictate(*engine);

    // The stream ends only after the server has answered the closing message, so by then all four
    // messages have reached it and can be read without waiting.
    EXPECT_EQ(test::drain(engine->updates()), spokenAnswer());
    ASSERT_EQ(server.handshakes().size(), 1u);
    const auto handshake = server.handshakes().front();
    EXPECT_EQ(handshake.target, GetParam().target);
    // Counts the header as well, because reading its value alone would not reveal a second one.
    EXPECT_EQ(handshake.headers.count("authorization"), 1u);
    EXPECT_EQ(handshake.header("Authorization"), GetParam().authorization);
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], (WebSocketMessage{false, std::string(3200, '\0')}));
    // The closing message goes out as text, while the audio before it is binary.
    EXPECT_EQ(messages[3], (WebSocketMessage{true, GetParam().closingMessage}));
}

TEST_P(StreamingSessionWithServer, SpeaksTheProviderProtocolOverTLS)
{
    const test::TestCertificates certificates({"localhost"});
    TestWebSocketServer::Options options = speaking();
    options.tls = &certificates;
    TestWebSocketServer server(options);
    auto trustingTestAuthority = [&](const std::string &url, const WebSocketHeaders &headers) {
        BeastWebSocketTransport::Options transportOptions;
        // The certificates are made for the test, so the transport has to be told to trust the
        // authority behind them.
        transportOptions.trustedCertificates = certificates.caFile();
        return std::make_shared<BeastWebSocketTransport>(url, headers, transportOptions);
    };
    auto engine = make(server, trustingTestAuthority, "localhost");

    dictate(*engine);

    EXPECT_EQ(test::drain(engine->updates()), spokenAnswer());
    // The client must name the host in the TLS handshake, which servers use to choose their
    // certificate.
    EXPECT_EQ(server.handshakes().front().serverName, "localhost");
}

// `script` sets how the server misbehaves. Each entry of `reasonParts` has to occur in the error's
// reason; with an empty list only the kind of the error is checked.
struct Failure {
    const char *name;
    std::function<void(TestWebSocketServer::Options &)> script;
    std::vector<std::string> reasonParts;
};

class StreamingSessionFailure
    : public testing::TestWithParam<std::tuple<StreamingProvider, Failure>> {};

// A service that refuses or ends the session with an error must not look like a finished
// dictation: an error comes first, then closed.
TEST_P(StreamingSessionFailure, ReportsAnErrorBeforeClosed)
{
    const auto &[provider, failure] = GetParam();
    TestWebSocketServer::Options options;
    failure.script(options);
    TestWebSocketServer server(options);
    ManualClock clock;
    auto engine = provider.make(kKey, clock, defaultWebSocketTransportFactory(), server.url(""));

    engine->open(std::nullopt);
    const auto updates = test::drain(engine->updates());

    // Exactly two updates: one error and then closed. The test stops here otherwise, because both
    // are read by index.
    ASSERT_EQ(updates.size(), 2u);
    ASSERT_EQ(updates[0].kind(), StreamingUpdate::Kind::Error);
    EXPECT_EQ(updates[0].error().kind(), TranscriptionError::Kind::NetworkError);
    for (const auto &part : failure.reasonParts) {
        EXPECT_THAT(updates[0].error().reason(), HasSubstr(part));
    }
    EXPECT_EQ(updates[1], StreamingUpdate::closed());
    // After a failure send() repeats the network error instead of the "session not open" that a
    // cancelled session gives, so the caller learns the cause.
    EXPECT_EQ(test::thrownBy<TranscriptionError>([&] { engine->send("pcm"); }).kind(),
              TranscriptionError::Kind::NetworkError);
}

INSTANTIATE_TEST_SUITE_P(
    Providers, StreamingSessionFailure,
    testing::Combine(testing::ValuesIn(test::streamingProviders()),
                     testing::Values(Failure{"Unauthorized",
                                             [](TestWebSocketServer::Options &options) {
                                                 options.rejectStatus = 401;
                                                 options.rejectBody =
                                                     R"({"err_code":"INVALID_AUTH"})";
                                             },
                                             {"401"}},
                                     Failure{"ClosedWithErrorCode",
                                             [](TestWebSocketServer::Options &options) {
                                                 options.onConnect = {
                                                     ServerAction::close(4001, "Not Authorized")};
                                             },
                                             {"4001", "Not Authorized"}},
                                     Failure{"Dropped",
                                             [](TestWebSocketServer::Options &options) {
                                                 // A dropped connection comes without a close code or
                                                 // a reason, so no text is expected for it.
                                                 options.onConnect = {ServerAction::drop()};
                                             },
                                             {}})),
    [](const testing::TestParamInfo<std::tuple<StreamingProvider, Failure>> &info) {
        // Joins the provider's name and the failure's name, which keeps the test names unique
        // across all combinations.
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// A service that quotes the request's credentials back, in its error message or in the reason of
// its close, never gets the key into the error the dictation shows and stores.
TEST_P(StreamingSessionWithServer, EchoedKeyNeverReachesTheError)
{
    const std::string echoed = "rejected Authorization: " + GetParam().authorization;
    // The two ways in which a service's text gets into an error: an error message followed by a
    // normal close, and the reason of an abnormal close.
    const std::vector<ServerAction> scripts[] = {
        {ServerAction::sendText(nlohmann::json{{"type", "Error"}, {"message", echoed}}.dump()),
         ServerAction::close(1000)},
        {ServerAction::close(4001, echoed)},
    };
    for (const auto &script : scripts) {
        TestWebSocketServer::Options options;
        options.onConnect = script;
        TestWebSocketServer server(options);
        auto engine = make(server);
        engine->open(std::nullopt);
        const auto updates = test::drain(engine->updates());
        // In the first script the normal close after the error message must not add a second
        // error.
        ASSERT_EQ(updates.size(), 2u);
        ASSERT_EQ(updates[0].kind(), StreamingUpdate::Kind::Error);
        const std::string shown = updates[0].error().userMessage();
        // The rest of the text has to stay readable; only the key is replaced.
        EXPECT_THAT(shown, HasSubstr("rejected Authorization: "));
        EXPECT_THAT(shown, HasSubstr("[redacted]"));
        EXPECT_THAT(shown, testing::Not(HasSubstr(kKey)));
    }
}

TEST_P(StreamingSessionWithServer, ServerThatNeverClosesAfterFinish)
{
    TestWebSocketServer::Options options;
    options.onConnect = {ServerAction::sendText(GetParam().finalMessage("so far"))};
    TestWebSocketServer server(options);
    auto engine = make(server);

    dictate(*engine);
    // Waits for the three chunks and the closing message, so that the clock moves only after
    // finish() has done its part.
    ASSERT_TRUE(server.waitForMessages(4));
    ASSERT_EQ(engine->updates()->receiveFor(std::chrono::seconds(10)),
              StreamingUpdate::final("so far"));
    // Real time has passed but the manual clock stands still, so the session must still be open.
    EXPECT_FALSE(engine->updates()->isClosed());
    m_clock.advance(std::chrono::seconds(10));

    EXPECT_EQ(test::drain(engine->updates()),
              std::vector<StreamingUpdate>{StreamingUpdate::closed()});
    // The server has to see the connection end too; closing just the stream of updates would leave
    // it open.
    EXPECT_TRUE(server.waitForEndedConnections(1));
}

TEST_P(StreamingSessionWithServer, CancelDuringABlockedReceive)
{
    TestWebSocketServer server;
    auto engine = make(server);
    engine->open(std::nullopt);
    engine->send("pcm");
    // The arrival of the audio proves that the connection is up before it is cancelled.
    ASSERT_TRUE(server.waitForMessages(1));

    engine->cancel();

    EXPECT_EQ(test::drain(engine->updates()),
              std::vector<StreamingUpdate>{StreamingUpdate::closed()});
    ASSERT_TRUE(server.waitForEndedConnections(1));
    // 1001 is the WebSocket code for an endpoint that goes away. A cancelled session thus says
    // goodbye properly instead of dropping the connection.
    EXPECT_EQ(server.clientCloseCodes(), std::vector<unsigned short>{1001});
}

INSTANTIATE_TEST_SUITE_P(Providers, StreamingSessionWithServer,
                         testing::ValuesIn(test::streamingProviders()), test::providerName);

} // namespace
} // namespace sayvelo
