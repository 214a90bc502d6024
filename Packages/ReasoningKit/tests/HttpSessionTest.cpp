// The streaming HTTP client against a local server: head first, lines, time-out, cancellation.
#include "ReasoningKit/HttpSession.hpp"

#include "ReasoningKit/HttpError.hpp"

#include <Core/SystemClock.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;
using test::TestHttpServer;

// The time-out is generous by default, so only a test that passes a short one depends on it.
HttpRequest post(const TestHttpServer &server, std::chrono::milliseconds timeout = 10s)
{
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/stream";
    request.headers = {{"Content-Type", "application/json"}, {"X-Test", "1"}};
    request.body = R"({"a":1})";
    request.timeout = timeout;
    return request;
}

// One session for the whole test program; it outlives every stream it opens.
const HttpSession &testSession()
{
    // The clock comes first because the session is built on it. Local statics are destroyed in
    // reverse order, so the clock also outlives the session.
    static SystemClock clock;
    static const HttpSession shared(clock);
    return shared;
}

// Runs the action and returns the kind of the HttpError it throws. Without an exception
// ADD_FAILURE marks the test as failed but does not leave the function, so some value has to be
// returned. Exceptions of other types pass through to googletest.
HttpError::Kind failureKind(const std::function<void()> &action)
{
    try {
        action();
    } catch (const HttpError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError::Kind::Transport;
}

TEST(HttpSession, HandsOverStatusAndHeadersBeforeTheBodyEnds)
{
    TestHttpServer server;
    ScriptedResponse response;
    response.status = 202;
    response.headers = {{"Retry-After", "7"}};
    response.contentType = "text/event-stream";
    response.chunks = {"first\n"};
    // The server keeps the body open after the first line, so the checks below pass only if open()
    // returns before the body is complete.
    response.stallAfterChunks = true;
    server.enqueue(response);

    const auto stream = testSession().open(post(server));
    EXPECT_EQ(stream->status(), 202);
    // Looked up in lower case although it was sent as "Retry-After": header names ignore case.
    EXPECT_EQ(stream->header("retry-after"), "7");
    EXPECT_EQ(stream->header("Content-Type"), "text/event-stream");
    EXPECT_FALSE(stream->header("X-Missing"));
    EXPECT_EQ(stream->readLine(), "first");

    const auto recorded = server.requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.body, R"({"a":1})");
    EXPECT_EQ(recorded.header("X-Test"), "1");
    EXPECT_FALSE(recorded.hasHeader("Expect"));
}

TEST(HttpSession, ReassemblesLinesSplitAcrossChunks)
{
    TestHttpServer server;
    ScriptedResponse response;
    // Split inside a line, inside the two bytes of "é" and between CR and LF.
    response.chunks = {"da", "ta: h\xC3", "\xA9llo\r", "\nsecond", " line\n\n", "last"};
    server.enqueue(response);

    const auto stream = testSession().open(post(server));
    std::vector<std::string> lines;
    while (auto line = stream->readLine()) {
        lines.push_back(*line);
    }
    // Only the LF is removed. The CR stays on the first line, the blank line comes out as an empty
    // string, and "last" is returned although no newline follows it.
    EXPECT_EQ(lines, (std::vector<std::string>{"data: h\xC3\xA9llo\r", "second line", "", "last"}));
}

TEST(HttpSession, ReadUpToStopsJustPastTheLimit)
{
    TestHttpServer server;
    ScriptedResponse response;
    response.status = 500;
    response.body = std::string(5000, 'x');
    server.enqueue(response);
    ScriptedResponse small;
    small.status = 400;
    small.body = "short";
    server.enqueue(small);

    const HttpSession &session = testSession();
    // One byte above the limit is kept, so a caller can tell a body that was cut from one that
    // fits exactly: 5000 bytes give 4097.
    EXPECT_EQ(session.open(post(server))->readUpTo(4096).size(), 4097u);
    EXPECT_EQ(session.open(post(server))->readUpTo(4096), "short");
}

TEST(HttpSession, IdleResponseTimesOutButAPacedOneDoesNot)
{
    TestHttpServer server;
    ScriptedResponse idle;
    idle.chunks = {"partial\n"};
    idle.stallAfterChunks = true;
    server.enqueue(idle);
    ScriptedResponse paced;
    paced.chunks = {"a\n", "b\n", "c\n", "d\n", "e\n"};
    paced.chunkDelay = 100ms;
    server.enqueue(paced);

    const HttpSession &session = testSession();
    // The first line arrives in time; the second read gets nothing and runs into the 300 ms.
    const auto stalled = session.open(post(server, 300ms));
    EXPECT_EQ(stalled->readLine(), "partial");
    EXPECT_EQ(failureKind([&] { (void)stalled->readLine(); }), HttpError::Kind::TimedOut);

    // Half a second in total, but never 300 ms without data.
    const auto steady = session.open(post(server, 300ms));
    int lines = 0;
    while (steady->readLine()) {
        ++lines;
    }
    EXPECT_EQ(lines, 5);
}

TEST(HttpSession, StopEndsABlockedReadAndClosesTheConnection)
{
    TestHttpServer server;
    ScriptedResponse response;
    response.chunks = {"first\n"};
    response.stallAfterChunks = true;
    server.enqueue(response);

    std::stop_source stop;
    auto stream = testSession().open(post(server), stop.get_token());
    EXPECT_EQ(stream->readLine(), "first");
    // The stop may arrive before the next read or while it is blocked, and both have to end as
    // Cancelled.
    std::jthread canceller([&] { stop.request_stop(); });
    EXPECT_EQ(failureKind([&] { (void)stream->readLine(); }), HttpError::Kind::Cancelled);
    // Destroying the stream closes the connection. The server notices that a little later, so the
    // check below polls.
    stream.reset();
    EXPECT_TRUE(test::eventually([&] { return server.abandonedResponses() == 1; }));
}

TEST(HttpSession, RefusedConnectionIsATransportError)
{
    std::string url;
    {
        // Leaving this scope shuts the server down, so its address no longer accepts connections.
        TestHttpServer gone;
        url = gone.baseUrl();
    }
    HttpRequest request;
    request.url = url + "/health";
    EXPECT_EQ(failureKind([&] { (void)testSession().open(request); }), HttpError::Kind::Transport);
}

} // namespace
} // namespace sayvelo
