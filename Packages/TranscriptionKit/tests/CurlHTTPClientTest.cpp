// The libcurl HTTP client against local servers: what goes on the wire, failures, cancellation,
// streaming bodies and certificate verification.
#include "TranscriptionKit/CurlHTTPClient.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include <TestSupport/RawReplyServer.hpp>
#include <TestSupport/StalledReader.hpp>
#include <TestSupport/TestCertificates.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/TestWebSocketServer.hpp>
#include <TestSupport/ThrownBy.hpp>
#include <TestSupport/RealClock.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace sayvelo {
namespace {

using test::RawReplyServer;
using test::ScriptedResponse;
using test::TestHttpServer;
using testing::HasSubstr;

// Scripted answers; built field by field because -Wextra flags partial aggregate initialisers.
ScriptedResponse answer(int status, std::string body,
                        std::vector<std::pair<std::string, std::string>> headers = {})
{
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

ScriptedResponse stalled()
{
    ScriptedResponse response;
    response.stall = true;
    return response;
}

// Sets no status; the piecewise download test expects 200 from such a reply and so depends on the
// default.
ScriptedResponse chunked(std::vector<std::string> chunks)
{
    ScriptedResponse response;
    response.chunks = std::move(chunks);
    return response;
}

// The answer begins and then goes silent, which shows that the time-out also covers the body and
// not just the wait for the first byte.
ScriptedResponse quietAfter(std::vector<std::string> chunks)
{
    ScriptedResponse response = chunked(std::move(chunks));
    response.stallAfterChunks = true;
    return response;
}

// A success status with a body that is cut off, so a client that judged by the status alone would
// wrongly report success.
ScriptedResponse droppedMidBody()
{
    ScriptedResponse response = answer(200, std::string(1000, 'b'));
    response.closeEarly = true;
    return response;
}

// Starts a server to obtain a port and shuts it down again, leaving nothing listening there. The
// number has to be read before the reset.
int closedPort()
{
    std::optional<TestHttpServer> server(std::in_place);
    const int port = server->port();
    server.reset();
    return port;
}

TEST(CurlHTTPClient, SendsTheRequestAsGivenAndReturnsAnyStatus)
{
    TestHttpServer server;
    // An error status is handed back as a normal response; turning it into an error is left to the
    // caller.
    server.enqueue(answer(418, "short and stout", {{"X-Answer", "42"}}));
    // Over 1 MiB, where curl would otherwise wait for a 100-continue, and with bytes a text
    // layer would mangle.
    std::string body(2 * 1024 * 1024, 'x');
    // A NUL would end the body early if its length were taken as that of a C string.
    body[10] = '\0';
    body[11] = '\r';
    HTTPRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/v1/things?b=2&a=1";
    request.setHeader("Authorization", "Bearer k");
    request.setHeader("Content-Type", "application/octet-stream");
    request.body = body;

    const HTTPResponse response = CurlHTTPClient(test::realClock()).send(request);

    EXPECT_EQ(response.status, 418);
    // Sent as X-Answer and looked up in lower case, so this also checks that header names match
    // regardless of case.
    EXPECT_EQ(response.header("x-answer"), "42");
    EXPECT_EQ(response.body, "short and stout");
    ASSERT_EQ(server.requestCount(), 1u);
    const auto recorded = server.requests().front();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/v1/things");
    EXPECT_EQ(recorded.header("Authorization"), "Bearer k");
    EXPECT_EQ(recorded.header("Content-Type"), "application/octet-stream");
    EXPECT_FALSE(recorded.hasHeader("Expect"));
    // A plain EXPECT_EQ would print two bodies of 2 MiB on failure.
    EXPECT_TRUE(recorded.body == body);
}

TEST(CurlHTTPClient, FollowsRedirects)
{
    TestHttpServer server;
    // Location is a bare path, so the client has to resolve it against the server's address before
    // asking again.
    server.setHandler([&](const test::RecordedRequest &request) {
        if (request.path == "/old") {
            return answer(302, "", {{"Location", "/new"}});
        }
        return answer(200, "moved here");
    });
    HTTPRequest request;
    request.url = server.baseUrl() + "/old";

    const HTTPResponse response = CurlHTTPClient(test::realClock()).send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "moved here");
}

struct FailureCase {
    const char *name;
    ScriptedResponse response;
    std::chrono::milliseconds timeout;
    const char *reason; // nullptr: any non-empty description
};

class CurlHTTPClientFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CurlHTTPClientFailure, BecomesANetworkError)
{
    TestHttpServer server;
    server.enqueue(GetParam().response);
    HTTPRequest request;
    request.url = server.baseUrl() + "/x";
    request.timeout = GetParam().timeout;

    const auto error =
        test::thrownBy<TranscriptionError>([&] { (void)CurlHTTPClient(test::realClock()).send(request); });

    EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError);
    // A null reason marks cases whose wording comes from elsewhere; there it is enough that some
    // description exists.
    if (GetParam().reason) {
        EXPECT_EQ(error.reason(), GetParam().reason);
    } else {
        EXPECT_FALSE(error.reason().empty());
    }
}

// The first two rows use 300 ms because they must run into the time-out. The dropped connection
// gets ten seconds, so that the early close is noticed well before the deadline.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurlHTTPClientFailure,
    testing::Values(FailureCase{"StallsPastTheTimeout", stalled(), std::chrono::milliseconds(300),
                                "The request timed out."},
                    FailureCase{"GoesQuietMidBody", quietAfter({"first"}),
                                std::chrono::milliseconds(300), "The request timed out."},
                    FailureCase{"DropsTheConnectionMidBody", droppedMidBody(),
                                std::chrono::seconds(10), nullptr}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST(CurlHTTPClient, RefusedConnectionIsANetworkError)
{
    HTTPRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";

    const auto error =
        test::thrownBy<TranscriptionError>([&] { (void)CurlHTTPClient(test::realClock()).send(request); });

    EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError);
    // Leaves out the first letter to match both "Connect" and "connect".
    EXPECT_THAT(error.reason(), HasSubstr("onnect"));
}

class CurlHTTPClientNotHTTP : public testing::TestWithParam<const char *> {};

TEST_P(CurlHTTPClientNotHTTP, IsAnInvalidResponse)
{
    RawReplyServer server(GetParam());
    HTTPRequest request;
    request.url = server.url();

    const auto error =
        test::thrownBy<TranscriptionError>([&] { (void)CurlHTTPClient(test::realClock()).send(request); });

    // An answer that is not HTTP has its own error, distinct from the network error of a failed
    // connection.
    EXPECT_EQ(error, TranscriptionError::invalidResponse("expected HTTPURLResponse"))
        << error.reason();
}

// A banner of another protocol, a status that is not a number, and one with four digits where HTTP
// allows three.
INSTANTIATE_TEST_SUITE_P(Replies, CurlHTTPClientNotHTTP,
                         testing::Values("SSH-2.0-OpenSSH_9.2\r\n", "HTTP/1.1 abc\r\n\r\n",
                                         "HTTP/1.1 2000 OK\r\n\r\n"));

TEST(CurlHTTPClient, StopWhileWaitingForTheAnswerCancels)
{
    TestHttpServer server;
    server.enqueue(stalled());
    HTTPRequest request;
    request.url = server.baseUrl() + "/slow";
    std::stop_source stop;
    // Waits until the request has arrived, so the stop hits the wait for the answer and not the
    // connecting. Being declared last, the thread is joined before the server and stop source go
    // away.
    std::jthread stopper([&] {
        server.waitForRequests(1);
        stop.request_stop();
    });

    const auto error = test::thrownBy<TranscriptionError>(
        [&] { (void)CurlHTTPClient(test::realClock()).send(request, stop.get_token()); });

    EXPECT_EQ(error, TranscriptionError::networkError("cancelled"));
}

TEST(CurlHTTPClient, StopMidUploadCancels)
{
    test::StalledReader reader(64 * 1024);
    HTTPRequest request;
    request.method = "POST";
    request.url = reader.url();
    // 64 MiB against a reader that stops after 64 KiB: the socket buffers fill and the client is
    // still sending when the stop comes.
    request.body.assign(64 * 1024 * 1024, 'a');
    std::stop_source stop;
    std::jthread stopper([&] {
        reader.waitUntilReadEnough();
        stop.request_stop();
    });

    const auto error = test::thrownBy<TranscriptionError>(
        [&] { (void)CurlHTTPClient(test::realClock()).send(request, stop.get_token()); });

    EXPECT_EQ(error, TranscriptionError::networkError("cancelled"));
}

TEST(CurlHTTPClient, HandsTheBodyOverInPiecesWithProgress)
{
    TestHttpServer server;
    server.enqueue(chunked({"abc", "defg", "hij"}));
    HTTPRequest request;
    request.url = server.baseUrl() + "/model.bin";
    std::string received;
    std::int64_t lastProgress = 0;
    // Returning true asks for more; the next test returns false to break off.
    request.onBodyPiece = [&](std::string_view piece) {
        received.append(piece);
        return true;
    };
    // Only the running count is kept; the total is ignored, as a chunked reply does not announce
    // its length.
    request.onProgress = [&](std::int64_t done, std::int64_t) { lastProgress = done; };

    const HTTPResponse response = CurlHTTPClient(test::realClock()).send(request);

    EXPECT_EQ(response.status, 200);
    // Checks the joined text and not the single pieces, since the transport may split or merge
    // chunks. Their sizes, 3 + 4 + 3, give the final progress of 10.
    EXPECT_EQ(received, "abcdefghij");
    // With a sink in place the body is not collected a second time in the response.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(lastProgress, 10);
}

TEST(CurlHTTPClient, ABodySinkThatRefusesCancels)
{
    TestHttpServer server;
    server.enqueue(chunked({"abc", "def"}));
    HTTPRequest request;
    request.url = server.baseUrl() + "/model.bin";
    request.onBodyPiece = [](std::string_view) { return false; };

    const auto error =
        test::thrownBy<TranscriptionError>([&] { (void)CurlHTTPClient(test::realClock()).send(request); });

    // A refusing sink ends in the same error as a stop request, so callers cannot tell the two
    // apart by it.
    EXPECT_EQ(error, TranscriptionError::networkError("cancelled"));
}

struct TlsCase {
    const char *name;
    bool trustTestAuthority;
    const char *host;
    bool succeeds;
};

class CurlHTTPClientTls : public testing::TestWithParam<TlsCase> {};

// The https endpoint is the test WebSocket server, which answers a plain request with 426.
TEST_P(CurlHTTPClientTls, VerifiesPeerAndHostName)
{
    const test::TestCertificates certificates({"localhost"});
    test::TestWebSocketServer::Options serverOptions;
    serverOptions.tls = &certificates;
    test::TestWebSocketServer server(serverOptions);
    CurlHTTPClient::Options options;
    if (GetParam().trustTestAuthority) {
        options.trustedCertificates = certificates.caFile();
    }
    HTTPRequest request;
    request.url =
        "https://" + std::string(GetParam().host) + ":" + std::to_string(server.port()) + "/";

    if (GetParam().succeeds) {
        // Getting a 426 at all means that the handshake was completed and HTTP was spoken over it.
        EXPECT_EQ(CurlHTTPClient(test::realClock(), options).send(request).status, 426);
    } else {
        const auto error = test::thrownBy<TranscriptionError>(
            [&] { (void)CurlHTTPClient(test::realClock(), options).send(request); });
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError);
    }
}

// Each failing row changes one thing from the first: the authority is not trusted, or it is
// trusted but the host name does not match. That way neither check can cover for the other.
INSTANTIATE_TEST_SUITE_P(Cases, CurlHTTPClientTls,
                         testing::Values(TlsCase{"TrustedAuthority", true, "localhost", true},
                                         TlsCase{"UnknownAuthority", false, "localhost", false},
                                         TlsCase{"WrongHostName", true, "127.0.0.1", false}),
                         [](const testing::TestParamInfo<TlsCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace sayvelo
