// The Beast WebSocket transport against scripted local servers, plain and TLS.
#include "TranscriptionKit/BeastWebSocketTransport.hpp"

#include "TranscriptionKit/WebSocketError.hpp"

#include <TestSupport/TestCertificates.hpp>
#include <TestSupport/TestWebSocketServer.hpp>
#include <TestSupport/ThreadLimit.hpp>
#include <TestSupport/ThrownBy.hpp>
#include <TestSupport/Wait.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sayvelo {
namespace {

using test::ServerAction;
using test::TestWebSocketServer;
using test::WebSocketMessage;
using testing::HasSubstr;

// Drives the transport over real sockets against a local server whose replies, refusals and
// endings each test scripts through its options. Failures are expected to surface as
// WebSocketError from receive or a send, not from the constructor, so the tests build the
// transport first and then look at what its operations throw. The server is created before the
// transport because its address is needed for it, and so it also outlives the transport. Header,
// ending and TLS variants are tables run through parameterised tests.
TestWebSocketServer::Options echoing()
{
    TestWebSocketServer::Options options;
    // Answers in the kind of frame that came in, so a test can tell text from binary on the way
    // back.
    options.onMessage = [](const WebSocketMessage &message) {
        return std::vector<ServerAction>{message.text ? ServerAction::sendText(message.payload)
                                                      : ServerAction::sendBinary(message.payload)};
    };
    return options;
}

// Headers every WebSocket handshake carries, whatever the caller asked for.
const std::set<std::string> kHandshakeHeaders = {
    "host", "upgrade", "connection", "sec-websocket-key", "sec-websocket-version", "user-agent"};

// Leaves what the caller added to the handshake. Names are matched in lower case, the form in
// which the server is expected to report them: "Authorization" comes back as "authorization".
std::map<std::string, std::string> extraHeaders(const test::WebSocketHandshakeRequest &request)
{
    std::map<std::string, std::string> extra;
    for (const auto &[name, value] : request.headers) {
        if (!kHandshakeHeaders.contains(name)) {
            extra[name] = value;
        }
    }
    return extra;
}

struct HeaderCase {
    const char *name;
    WebSocketHeaders headers;
    std::map<std::string, std::string> expected;
};

class BeastWebSocketTransportHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(BeastWebSocketTransportHeaders, HandshakeCarriesExactlyTheGivenHeaders)
{
    TestWebSocketServer server;
    BeastWebSocketTransport transport(server.url("/v1/listen?model=nova-3&encoding=linear16"),
                                      GetParam().headers);

    // The constructor may return before the handshake is done, so the server's record is read only
    // after this wait.
    ASSERT_TRUE(server.waitForHandshakes(1));
    const auto handshake = server.handshakes().front();
    EXPECT_EQ(handshake.target, "/v1/listen?model=nova-3&encoding=linear16");
    // Equality of the whole map also catches a header that nobody asked for.
    EXPECT_EQ(extraHeaders(handshake), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BeastWebSocketTransportHeaders,
                         testing::Values(HeaderCase{"None", {}, {}},
                                         HeaderCase{"One",
                                                    {{"Authorization", "Token k"}},
                                                    {{"authorization", "Token k"}}}),
                         [](const testing::TestParamInfo<HeaderCase> &info) {
                             // The name becomes part of the test's name, where GoogleTest takes
                             // only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(BeastWebSocketTransport, SendsAndReceivesTextAndBinary)
{
    TestWebSocketServer server(echoing());
    BeastWebSocketTransport transport(server.url(), {});
    // The explicit length is needed because the bytes begin with a zero; without it the string
    // would be empty.
    const std::string audio("\x00\x01\xff\x7f", 4);

    // Sent before the handshake has finished: the transport waits for it.
    transport.sendText(R"({"type":"KeepAlive"})");
    transport.sendData(audio);

    EXPECT_EQ(transport.receive(), WebSocketFrame::text(R"({"type":"KeepAlive"})"));
    EXPECT_EQ(transport.receive(), WebSocketFrame::data(audio));
}

// Beast allows one write on the wire at a time; concurrent senders must queue, not interleave.
TEST(BeastWebSocketTransport, ConcurrentSendsArriveWholeAndInOrderPerSender)
{
    TestWebSocketServer server;
    BeastWebSocketTransport transport(server.url(), {});
    constexpr int kSenders = 4;
    constexpr int kMessages = 50;

    std::vector<std::jthread> senders;
    for (int sender = 0; sender < kSenders; ++sender) {
        // The sender's number is captured by value, as the loop changes it while the threads run.
        senders.emplace_back([&, sender] {
            for (int i = 0; i < kMessages; ++i) {
                // The sender's letter 3200 times, then the message's number: message 7 of sender 1
                // is a run of "b" ending in "7". Bytes of two senders mixed in one message would
                // show up as foreign letters.
                transport.sendData(std::string(3200, static_cast<char>('a' + sender)) +
                                   std::to_string(i));
            }
        });
    }
    // Destroying the jthreads joins them, so every send has returned before the messages are
    // counted.
    senders.clear();

    ASSERT_TRUE(server.waitForMessages(kSenders * kMessages));
    // The number expected next from each sender. Only the order within a sender is checked; the
    // senders may alternate in any way.
    std::vector<int> next(kSenders, 0);
    for (const auto &message : server.messages()) {
        const int sender = message.payload.front() - 'a';
        // The letter gives the index into the counters ("b" is 1), so its range is asserted before
        // it is used.
        ASSERT_GE(sender, 0);
        ASSERT_LT(sender, kSenders);
        EXPECT_EQ(message.payload,
                  std::string(3200, message.payload.front()) + std::to_string(next[sender]++));
    }
}

TEST(BeastWebSocketTransport, CloseWhileReceivingEndsAsClosedByPeer)
{
    TestWebSocketServer server(echoing());
    BeastWebSocketTransport transport(server.url(), {});
    // One round trip first, so the connection is open and the close goes out as a close frame.
    transport.sendText("ping");
    ASSERT_EQ(transport.receive(), WebSocketFrame::text("ping"));
    // Nothing makes the receive begin before the close below; the same error is expected whichever
    // comes first.
    auto receiving = std::async(std::launch::async, [&] {
        return test::thrownBy<WebSocketError>([&] { transport.receive(); });
    });

    transport.close();

    EXPECT_EQ(receiving.get(), WebSocketError::closedByPeer());
    ASSERT_TRUE(server.waitForEndedConnections(1));
    // 1001 is the protocol's "going away" code, so the server saw a proper close frame and not
    // just a lost connection.
    EXPECT_EQ(server.clientCloseCodes(), std::vector<unsigned short>{1001});
    // After the close a send fails with its own kind, while the receive above reported an ordinary
    // end.
    EXPECT_EQ(test::thrownBy<WebSocketError>([&] { transport.sendText("late"); }).kind(),
              WebSocketError::Kind::SendFailed);
}

// One way for the server to end the connection. Each of the reason parts must occur in the error's
// reason; with none listed, only the kind is checked.
struct EndCase {
    const char *name;
    ServerAction action;
    WebSocketError::Kind kind;
    std::vector<std::string> reasonParts;
};

class BeastWebSocketTransportEnd : public testing::TestWithParam<EndCase> {};

TEST_P(BeastWebSocketTransportEnd, ServerEndingTheConnection)
{
    TestWebSocketServer::Options options;
    // The ending follows right behind a text frame, which must still be delivered before the
    // error.
    options.onConnect = {ServerAction::sendText("last words"), GetParam().action};
    TestWebSocketServer server(options);
    BeastWebSocketTransport transport(server.url(), {});

    EXPECT_EQ(transport.receive(), WebSocketFrame::text("last words"));
    const auto first = test::thrownBy<WebSocketError>([&] { transport.receive(); });
    // The end is lasting: a further receive must throw the same error again instead of waiting for
    // a frame.
    const auto second = test::thrownBy<WebSocketError>([&] { transport.receive(); });

    EXPECT_EQ(first.kind(), GetParam().kind);
    for (const auto &part : GetParam().reasonParts) {
        EXPECT_THAT(first.reason(), HasSubstr(part));
    }
    EXPECT_EQ(second, first);
}

// Close code 1000 counts as an ordinary end. Code 4001 is a failure whose reason must carry both
// the number and the server's text, and a connection dropped without a close frame is a failure
// too.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeastWebSocketTransportEnd,
    testing::Values(
        EndCase{"NormalClose", ServerAction::close(1000), WebSocketError::Kind::ClosedByPeer, {}},
        EndCase{"ErrorClose",
                ServerAction::close(4001, "Not Authorized"),
                WebSocketError::Kind::ConnectionFailed,
                {"4001", "Not Authorized"}},
        EndCase{"Dropped", ServerAction::drop(), WebSocketError::Kind::ConnectionFailed, {}}),
    [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

TEST(BeastWebSocketTransport, RefusedHandshakeFailsSendAndReceive)
{
    TestWebSocketServer::Options options;
    options.rejectStatus = 401;
    options.rejectBody = R"({"err_code":"INVALID_AUTH"})";
    TestWebSocketServer server(options);
    BeastWebSocketTransport transport(server.url(), {{"Authorization", "Token wrong"}});

    const auto received = test::thrownBy<WebSocketError>([&] { transport.receive(); });
    const auto sent = test::thrownBy<WebSocketError>([&] { transport.sendData("pcm"); });

    EXPECT_EQ(received.kind(), WebSocketError::Kind::ConnectionFailed);
    EXPECT_THAT(received.reason(), HasSubstr("401"));
    // The send reports the same reason as the receive; only the kind differs.
    EXPECT_EQ(sent, WebSocketError::sendFailed(received.reason()));
}

TEST(BeastWebSocketTransport, UnreachableOrMalformedAddressFailsTheConnection)
{
    // Started only to obtain an address and then destroyed, so that nothing listens there any
    // more. The address is copied out before the reset.
    std::optional<TestWebSocketServer> gone(std::in_place);
    const std::string refused = gone->url();
    gone.reset();

    // A refused connection, a scheme that is not WebSocket and an address without a host must all
    // end alike: the constructor succeeds and the receive throws with a reason.
    for (const std::string &url :
         {refused, std::string("https://127.0.0.1/"), std::string("ws://")}) {
        BeastWebSocketTransport transport(url, {});
        const auto error = test::thrownBy<WebSocketError>([&] { transport.receive(); });
        EXPECT_EQ(error.kind(), WebSocketError::Kind::ConnectionFailed) << url;
        EXPECT_FALSE(error.reason().empty()) << url;
    }
}

// Runs in a process of its own where no thread may start: the transport still comes into being,
// and its operations fail as those of a connection that could not be made.
int transportUnderAThreadLimit()
{
    const test::ThreadLimit limit(0);
    // Without the limit the run would prove nothing, so it ends with a status the parent does not
    // accept.
    if (!limit.holds()) {
        return 1;
    }
    // Stands outside the try blocks on purpose of the check: an exception from the constructor
    // would leave the function before it can return 0.
    BeastWebSocketTransport transport("ws://127.0.0.1:9/", {});
    try {
        transport.receive();
        return test::childFailed("received from a connection that has no thread");
    } catch (const WebSocketError &error) {
        if (error.kind() != WebSocketError::Kind::ConnectionFailed || error.reason().empty()) {
            return test::childFailed("receive: " + std::string(error.what()));
        }
    }
    try {
        transport.sendText("hello");
        return test::childFailed("sent on a connection that has no thread");
    } catch (const WebSocketError &error) {
        if (error.kind() != WebSocketError::Kind::SendFailed) {
            return test::childFailed("send: " + std::string(error.what()));
        }
    }
    // Closing must also return normally when there is no connection to close.
    transport.close();
    return 0;
}

// A refused network thread used to throw out of the constructor, which the factory must never
// do, and end the process from the engine's open.
TEST(BeastWebSocketTransport, ANetworkThreadTheKernelRefusesFailsTheConnection)
{
    const test::DeathTestsInFreshProcesses fresh;
    // The function's result becomes the child's exit status, and the empty pattern accepts
    // whatever the child prints.
    EXPECT_EXIT(std::exit(transportUnderAThreadLimit()), testing::ExitedWithCode(0), "");
}

struct TlsCase {
    const char *name;
    bool trustTestAuthority;
    const char *host;
    const char *failure; // nullptr: connects
};

class BeastWebSocketTransportTls : public testing::TestWithParam<TlsCase> {};

TEST_P(BeastWebSocketTransportTls, VerifiesCertificateAndHostName)
{
    const test::TestCertificates certificates({"localhost"});
    TestWebSocketServer::Options options = echoing();
    options.tls = &certificates;
    TestWebSocketServer server(options);
    BeastWebSocketTransport::Options transportOptions;
    if (GetParam().trustTestAuthority) {
        transportOptions.trustedCertificates = certificates.caFile();
    }
    BeastWebSocketTransport transport(server.url("/v3/ws", GetParam().host), {}, transportOptions);

    if (!GetParam().failure) {
        transport.sendText("over TLS");
        EXPECT_EQ(transport.receive(), WebSocketFrame::text("over TLS"));
        ASSERT_EQ(server.handshakes().size(), 1u);
        // The name in the address must also reach the server in the TLS handshake.
        EXPECT_EQ(server.handshakes().front().serverName, GetParam().host);
    } else {
        const auto error = test::thrownBy<WebSocketError>([&] { transport.receive(); });
        EXPECT_EQ(error.kind(), WebSocketError::Kind::ConnectionFailed);
        EXPECT_THAT(error.reason(), HasSubstr(GetParam().failure));
        // No WebSocket handshake may have arrived: the request and its headers must not go out
        // before the certificate is accepted.
        EXPECT_TRUE(server.handshakes().empty());
    }
}

// Each failing row changes one thing from the first: the authority is left untrusted, or the host
// is one the certificate does not name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeastWebSocketTransportTls,
    testing::Values(TlsCase{"TrustedAuthority", true, "localhost", nullptr},
                    TlsCase{"UnknownAuthority", false, "localhost", "certificate"},
                    TlsCase{"WrongHostName", true, "127.0.0.1", "mismatch"}),
    [](const testing::TestParamInfo<TlsCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace sayvelo
