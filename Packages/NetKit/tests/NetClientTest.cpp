// The HTTP layer against local servers: the head before the body, lines and pieces however the
// bytes are split, redirect hops, failures, the stop token, the idle time-out and the deadline on
// the clock, the body limit, and certificate verification.
#include "NetKit/NetClient.hpp"

#include "NetKit/NetError.hpp"

#include <Core/Channel.hpp>
#include <Core/ManualClock.hpp>
#include <Core/SystemClock.hpp>
#include <TestSupport/RawReplyServer.hpp>
#include <TestSupport/TestCertificates.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/TestWebSocketServer.hpp>
#include <TestSupport/ThrownBy.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;
using test::TestHttpServer;

// With stayOpen the server stalls after the last chunk, so the client sees those bytes but no end
// of the body.
ScriptedResponse chunked(std::vector<std::string> chunks, bool stayOpen = false)
{
    ScriptedResponse response;
    response.contentType = "text/event-stream";
    response.chunks = std::move(chunks);
    response.stallAfterChunks = stayOpen;
    return response;
}

NetRequest get(const std::string &url, std::chrono::milliseconds idleTimeout = 10s)
{
    NetRequest request;
    request.url = url;
    request.idleTimeout = idleTimeout;
    return request;
}

// Members are built in this order and destroyed in reverse. The client is constructed from the
// clock, so the clock must stay declared before it.
class NetClientTest : public testing::Test {
protected:
    SystemClock m_clock;
    NetClient m_client{m_clock};
    TestHttpServer m_server;
};

TEST_F(NetClientTest, SendsTheRequestAsGivenAndHandsOverTheHeadBeforeTheBodyEnds)
{
    // The body does not end after "first\n", so an open() that waited for the whole body would
    // fail here instead of returning the head.
    ScriptedResponse response = chunked({"first\n"}, true);
    response.status = 429;
    response.headers = {{"Retry-After", "7"}};
    m_server.enqueue(response);
    NetRequest request = get(m_server.baseUrl() + "/stream?x=1");
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer k"}};
    request.body = R"({"a":1})";

    const auto transfer = m_client.open(request);

    EXPECT_EQ(transfer->head().status, 429);
    // Asked for in lower case although the server sent "Retry-After", because names are matched
    // without regard to case.
    EXPECT_EQ(transfer->head().header("retry-after"), "7");
    EXPECT_FALSE(transfer->head().header("X-Missing"));
    EXPECT_EQ(transfer->readLine(), "first");
    const auto recorded = m_server.requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/stream");
    EXPECT_EQ(recorded.body, R"({"a":1})");
    EXPECT_EQ(recorded.header("Authorization"), "Bearer k");
    // curl can add "Expect: 100-continue" to a request with a body by itself and then hold the
    // body back for an interim answer.
    EXPECT_FALSE(recorded.hasHeader("Expect"));
    EXPECT_FALSE(recorded.hasHeader("Content-Type")) << "no form type the caller did not set";
}

TEST_F(NetClientTest, LinesComeWholeHoweverTheBytesAreSplit)
{
    // The splits fall inside a word and between lines. "da" and "ta: 1\r\n" join to "data: 1\r",
    // the second '\n' of "\n\n" yields an empty line, and "tail" comes out at the end although no
    // newline closes it.
    m_server.enqueue(chunked({"da", "ta: 1\r\nda", "ta: 2\n\n", "tail"}));
    const auto transfer = m_client.open(get(m_server.baseUrl() + "/"));
    std::vector<std::string> lines;
    while (auto line = transfer->readLine()) {
        lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"data: 1\r", "data: 2", "", "tail"}));
    // Reading past the end gives nullopt again, so a caller may repeat the call without an error.
    EXPECT_EQ(transfer->readLine(), std::nullopt);
}

TEST_F(NetClientTest, PiecesAndBoundedReads)
{
    // A fixed body is sent with its length, which the client reports as 10. The chunked answers
    // below announce none, which it reports as -1.
    ScriptedResponse whole;
    whole.body = "abcdefghij";
    m_server.enqueue(whole);
    m_server.enqueue(chunked({"abc", "defg", "hij"}));
    // This body stays open, so the refused read further down can end only through its sink and not
    // because the body ran out.
    m_server.enqueue(chunked({"abc", "def"}, true));

    const auto announced = m_client.open(get(m_server.baseUrl() + "/a"));
    EXPECT_EQ(announced->expectedLength(), 10);
    EXPECT_EQ(announced->readUpTo(3), "abcd") << "one byte past the limit tells it was more";

    const auto pieces = m_client.open(get(m_server.baseUrl() + "/b"));
    EXPECT_EQ(pieces->expectedLength(), -1);
    std::string received;
    pieces->readPieces([&](std::string_view piece) {
        received.append(piece);
        return true;
    });
    EXPECT_EQ(received, "abcdefghij");

    const auto refused = m_client.open(get(m_server.baseUrl() + "/c"));
    const auto error = test::thrownBy<NetError>(
        [&] { refused->readPieces([](std::string_view) { return false; }); });
    EXPECT_EQ(error.kind(), NetError::Kind::Cancelled);
}

TEST_F(NetClientTest, FollowsRedirectsWhenAskedAndKeepsEachHopsHeaders)
{
    // The first hop names its target by path alone and the second by a full URL, so both forms of
    // Location are followed.
    m_server.setHandler([&](const test::RecordedRequest &request) {
        ScriptedResponse response;
        if (request.path == "/start") {
            response.status = 302;
            response.headers = {{"Location", "/middle"}, {"X-Linked-Size", "42"}};
        } else if (request.path == "/middle") {
            response.status = 307;
            response.headers = {{"Location", m_server.baseUrl() + "/file"}};
        } else {
            response.body = "content";
        }
        return response;
    });

    NetRequest request = get(m_server.baseUrl() + "/start");
    // The request is still as get() made it. Unless told to follow, the client hands the 302
    // itself to the caller and lists no hops.
    const auto returned = m_client.open(request);
    EXPECT_EQ(returned->head().status, 302);
    EXPECT_TRUE(returned->redirects().empty());

    request.redirects = NetRedirects::Follow;
    const auto followed = m_client.open(request);
    EXPECT_EQ(followed->head().status, 200);
    EXPECT_EQ(followed->readAll(), "content");
    // Hops are listed in the order they were met and without the final answer: 302 from /start,
    // 307 from /middle, while the 200 is in head().
    ASSERT_EQ(followed->redirects().size(), 2u);
    EXPECT_EQ(followed->redirects()[0].status, 302);
    EXPECT_EQ(followed->redirects()[0].header("x-linked-size"), "42");
    EXPECT_EQ(followed->redirects()[1].status, 307);
    // Both hops sent a Location. Finding one here would mean that the headers of different answers
    // had been merged into one head.
    EXPECT_FALSE(followed->head().header("Location"));
}

// One row of the failure table. The URL comes from a function called when the row runs, and its
// lambdas refer to locals of the test, so rows must not outlive it.
struct FailureCase {
    const char *name;
    std::function<std::string()> url;
    NetError::Kind kind;
};

TEST(NetClientFailures, BecomeTypedErrors)
{
    // Neither reply holds a usable status line: the first is another protocol's greeting, the
    // second has letters where the status code belongs.
    const test::RawReplyServer banner("SSH-2.0-OpenSSH_9.2\r\n");
    const test::RawReplyServer garbled("HTTP/1.1 abc\r\n\r\n");
    // Starts a server only to learn a free port, then destroys it, so that nothing listens there
    // and a connection is refused.
    const int closedPort = [] {
        std::optional<TestHttpServer> server(std::in_place);
        const int port = server->port();
        server.reset();
        return port;
    }();
    const FailureCase cases[] = {
        {"refused", [&] { return "http://127.0.0.1:" + std::to_string(closedPort) + "/"; },
         NetError::Kind::Transport},
        {"banner", [&] { return banner.url(); }, NetError::Kind::NotHttp},
        {"garbled", [&] { return garbled.url(); }, NetError::Kind::NotHttp},
        {"not http", [] { return std::string("ftp://127.0.0.1/"); }, NetError::Kind::NotHttp},
    };
    SystemClock clock;
    const NetClient client(clock);
    for (const auto &failure : cases) {
        // The error has to come from open() itself, since no read follows that could raise it.
        const auto error =
            test::thrownBy<NetError>([&] { (void)client.open(get(failure.url(), 5s)); });
        EXPECT_EQ(error.kind(), failure.kind) << failure.name << ": " << error.what();
    }
}

TEST_F(NetClientTest, ABodyCutShortFailsTheReadAfterWhatCame)
{
    ScriptedResponse response;
    // The first line arrives whole ahead of the cut, so the test can tell bytes that came before
    // the failure from the failure itself.
    response.body = "line one\n" + std::string(1000, 'b');
    response.closeEarly = true;
    m_server.enqueue(response);
    const auto transfer = m_client.open(get(m_server.baseUrl() + "/"));
    EXPECT_EQ(transfer->readLine(), "line one");
    // The bytes left in the buffer are not returned as a short body: readAll() throws once the
    // transfer turns out to have failed.
    const auto error = test::thrownBy<NetError>([&] { (void)transfer->readAll(); });
    EXPECT_EQ(error.kind(), NetError::Kind::Transport);
}

TEST_F(NetClientTest, StopEndsTheWaitForTheHeadAndLaterReads)
{
    ScriptedResponse stalled;
    stalled.stall = true;
    m_server.enqueue(stalled);
    std::stop_source stop;
    // Waits until the server has the request, so that the stop meets open() while it waits for a
    // head that never comes, not before it has sent anything.
    std::jthread stopper([&] {
        ASSERT_TRUE(m_server.waitForRequests(1));
        stop.request_stop();
    });
    auto error = test::thrownBy<NetError>(
        [&] { (void)m_client.open(get(m_server.baseUrl() + "/"), stop.get_token()); });
    EXPECT_EQ(error.kind(), NetError::Kind::Cancelled);
    stopper.join();

    // The second half stops a transfer whose head is already there: the token passed to open()
    // stays in force for the reads that follow.
    m_server.enqueue(chunked({"first\n"}, true));
    std::stop_source later;
    const auto transfer = m_client.open(get(m_server.baseUrl() + "/"), later.get_token());
    EXPECT_EQ(transfer->readLine(), "first");
    // The stop may come before readLine() starts or while it waits. Both orders must give
    // Cancelled, so no synchronisation is needed.
    std::jthread laterStopper([&] { later.request_stop(); });
    error = test::thrownBy<NetError>([&] { (void)transfer->readLine(); });
    EXPECT_EQ(error.kind(), NetError::Kind::Cancelled);
}

// The idle time-out is kept on the client's clock: a quiet stream fails exactly when the
// clock has passed the time-out since the last byte, not a moment before.
TEST(NetClientIdleTimeout, FailsAQuietTransferOnTheClock)
{
    TestHttpServer server;
    server.enqueue(chunked({"first\n"}, true));
    ManualClock clock;
    const NetClient client(clock);
    const auto transfer = client.open(get(server.baseUrl() + "/", 5s));
    // Must come before the clock is moved. It proves that the last byte arrived at the clock's
    // starting time, from which the five seconds are then counted.
    ASSERT_EQ(transfer->readLine(), "first");

    std::atomic<bool> ended = false;
    std::optional<NetError> error;
    std::jthread reader([&] {
        // The error is caught inside the thread, because an exception leaving a thread's function
        // ends the whole process.
        try {
            (void)transfer->readLine();
        } catch (const NetError &failure) {
            error = failure;
        }
        ended = true;
    });
    // One millisecond short of the 5000 ms time-out. The check below then waits 300 ms of real
    // time to see that the reader stays blocked.
    clock.advance(4999ms);
    EXPECT_FALSE(test::eventually([&] { return ended.load(); }, 300ms)) << "failed too early";
    clock.advance(1ms);
    ASSERT_TRUE(test::eventually([&] { return ended.load(); }));
    // The error is a plain optional written by the reader, so the thread is joined before it is
    // looked at.
    reader.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NetError::Kind::TimedOut);
}

// A server that sends a byte every few seconds keeps the idle time-out from ever firing; the
// deadline ends the request all the same, exactly when the clock reaches it.
TEST(NetClientDeadline, EndsADrippingTransferOnTheClock)
{
    TestHttpServer server;
    // The server's callable blocks on this channel until the test sends a byte, which ties each
    // byte to a chosen moment of the clock. Shared ownership keeps the channel alive for as long
    // as the callable exists.
    auto drip = std::make_shared<Channel<std::string>>(BufferingPolicy::unbounded());
    ScriptedResponse dripping;
    dripping.pieces = [drip](std::stop_token stop) { return drip->receive(stop); };
    server.enqueue(dripping);
    ManualClock clock;
    const NetClient client(clock);
    NetRequest request = get(server.baseUrl() + "/", 5s);
    request.deadline = 10s;

    // Carries each piece back to the test, which so knows that a byte was read before it moves the
    // clock on.
    Channel<std::string> received(BufferingPolicy::unbounded());
    std::atomic<bool> ended = false;
    std::optional<NetError> error;
    std::jthread reader([&](std::stop_token stop) {
        try {
            client.open(request, stop)->readPieces([&](std::string_view piece) {
                received.send(std::string(piece));
                return true;
            });
        } catch (const NetError &failure) {
            error = failure;
        }
        // Set after the error is stored. A thread that sees this atomic true may therefore read
        // the error without joining the reader.
        ended = true;
    });
    // The deadline counts from the moment the request went out.
    ASSERT_TRUE(server.waitForRequests(1));
    // The steps add up to 9999 ms of the 10 s deadline, and none reaches the 5 s idle time-out.
    // Waiting for each "x" matters: two steps without a byte read between them would be 6 s of
    // silence and fail as idle.
    for (const auto step : {3000ms, 3000ms, 3000ms, 999ms}) {
        clock.advance(step);
        drip->send("x");
        ASSERT_EQ(received.receiveFor(10s), "x") << "still reading after the step";
    }
    EXPECT_FALSE(ended);
    // Reaches 10 s exactly, only 1 ms after the last byte, so the time-out can come from the
    // deadline alone.
    clock.advance(1ms);
    ASSERT_TRUE(test::eventually([&] { return ended.load(); }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NetError::Kind::TimedOut);
}

// One row of the limit table: what the server answers, the limit, the read that is tried and what
// it must give.
struct LimitCase {
    const char *name;
    std::function<ScriptedResponse()> answer;
    // None leaves the request's own default in place, which the test expects to be
    // kDefaultBodyLimit.
    std::optional<std::size_t> limit;
    std::function<std::string(NetTransfer &)> read;
    /// The body the read returns, or none when it must fail as too large.
    std::optional<std::string> body;
};

// What a read collects is bounded: a body that never ends, or a line that never does, fails
// with the limit named instead of filling memory; a body exactly at the limit is whole.
TEST(NetClientBodyLimit, BoundsWhatAReadCollects)
{
    // The inner lambda holds its own copy of the body, because the parameter is gone by the time
    // the row runs.
    const auto fixed = [](std::string body) {
        return [body] {
            ScriptedResponse response;
            response.body = body;
            return response;
        };
    };
    const auto readAll = [](NetTransfer &transfer) { return transfer.readAll(); };
    // The end of the body becomes an empty string here. No row expects an empty line, so that
    // cannot pass for a success.
    const auto readLine = [](NetTransfer &transfer) { return transfer.readLine().value_or(""); };
    const LimitCase cases[] = {
        {"endless body, the layer's limit", test::endlessResponse, std::nullopt, readAll,
         std::nullopt},
        {"endless body, the request's limit", test::endlessResponse, 1000000, readAll,
         std::nullopt},
        {"endless line", test::endlessResponse, 1000000, readLine, std::nullopt},
        {"body at the limit", fixed("abcdef"), 6, readAll, "abcdef"},
        {"body past the limit", fixed("abcdef"), 5, readAll, std::nullopt},
        {"line at the limit", fixed("abcdef\nlonger line"), 6, readLine, "abcdef"},
        {"line past the limit, its end in the same read", fixed("abcdefg\nshort"), 6, readLine,
         std::nullopt},
        {"last line past the limit", fixed("abcdefg"), 6, readLine, std::nullopt},
    };
    SystemClock clock;
    const NetClient client(clock);
    for (const auto &c : cases) {
        // A server for each row, so that an endless or half-read answer cannot reach into the next
        // one.
        TestHttpServer server;
        server.enqueue(c.answer());
        NetRequest request = get(server.baseUrl() + "/");
        if (c.limit) {
            request.bodyLimit = *c.limit;
        }
        // Opened outside the check for a thrown error: going past the limit has to fail the read,
        // not the opening, even when the body is a short fixed one.
        const auto transfer = client.open(request);
        const std::size_t limit = c.limit.value_or(kDefaultBodyLimit);
        if (c.body) {
            EXPECT_EQ(c.read(*transfer), *c.body) << c.name;
            continue;
        }
        const auto error = test::thrownBy<NetError>([&] { (void)c.read(*transfer); });
        EXPECT_EQ(error.kind(), NetError::Kind::TooLarge) << c.name;
        EXPECT_EQ(std::string(error.what()),
                  "The response is larger than the limit of " + std::to_string(limit) + " bytes.")
            << c.name;
    }
}

// One row of the certificate table: whether the client is given the test authority, which host the
// URL names and whether the request gets through.
struct TlsCase {
    const char *name;
    bool trustTestAuthority;
    const char *host;
    bool succeeds;
};

// The https endpoint is the test WebSocket server, which answers a plain request with 426.
TEST(NetClientTls, VerifiesPeerAndHostName)
{
    const test::TestCertificates certificates({"localhost"});
    test::TestWebSocketServer::Options serverOptions;
    serverOptions.tls = &certificates;
    test::TestWebSocketServer server(serverOptions);
    SystemClock clock;
    const TlsCase cases[] = {{"trusted authority", true, "localhost", true},
                             {"unknown authority", false, "localhost", false},
                             {"wrong host name", true, "127.0.0.1", false}};
    for (const auto &tls : cases) {
        NetClient::Options options;
        // Without this the options keep their defaults, which do not include the authority made
        // for this test.
        if (tls.trustTestAuthority) {
            options.trustedCertificates = certificates.caFile();
        }
        const NetClient client(clock, options);
        const auto request = get("https://" + std::string(tls.host) + ":" +
                                 std::to_string(server.port()) + "/");
        if (tls.succeeds) {
            // An HTTP status can arrive only after the TLS handshake, so even the refusal 426
            // shows that verification passed.
            EXPECT_EQ(client.open(request)->head().status, 426) << tls.name;
        } else {
            const auto error = test::thrownBy<NetError>([&] { (void)client.open(request); });
            EXPECT_EQ(error.kind(), NetError::Kind::Transport) << tls.name;
        }
    }
}

} // namespace
} // namespace sayvelo
