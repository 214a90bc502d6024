// The kept-open connection: one connection for many requests, a new one only when the server
// closed the last, answers whatever their status, and a bounded body.
#include "NetKit/NetConnection.hpp"

#include "NetKit/NetError.hpp"

#include <Core/SystemClock.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/ThrownBy.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

// Gives a plain request to the server, with its method left at the default; callers change the
// fields they need.
NetRequest request(const test::TestHttpServer &server, const std::string &path)
{
    NetRequest sent;
    sent.url = server.baseUrl() + path;
    sent.idleTimeout = 10s;
    return sent;
}

TEST(NetConnection, KeepsOneConnectionUntilTheServerClosesIt)
{
    test::TestHttpServer server;
    ScriptedResponse ok;
    ok.body = "ok";
    ScriptedResponse closing = ok;
    closing.headers = {{"Connection", "close"}};
    ScriptedResponse missing;
    missing.status = 503;
    missing.body = "loading";
    // The order carries the test: the second answer is an error status and the third announces the
    // close, so only the fourth request should need a new connection.
    for (const auto &response : {ok, missing, closing, ok}) {
        server.enqueue(response);
    }
    SystemClock clock;
    NetConnection connection(clock);

    const auto first = connection.send(request(server, "/health"));
    EXPECT_EQ(first.head.status, 200);
    EXPECT_EQ(first.body, "ok");
    EXPECT_TRUE(first.onNewConnection);

    NetRequest post = request(server, "/inference");
    post.method = "POST";
    post.body = "audio";
    // A 503 is returned like any other answer instead of being thrown, and it leaves the
    // connection usable.
    const auto second = connection.send(post);
    EXPECT_EQ(second.head.status, 503);
    EXPECT_EQ(second.body, "loading");
    EXPECT_FALSE(second.onNewConnection);
    EXPECT_EQ(server.requests().at(1).body, "audio");

    // This answer carries "Connection: close", yet the request itself still went over the old
    // connection. The effect shows only in the next one.
    EXPECT_FALSE(connection.send(request(server, "/health")).onNewConnection);
    EXPECT_TRUE(connection.send(request(server, "/health")).onNewConnection)
        << "the server closed the last one";
}

// An answer that never ends fails at the body limit instead of filling memory, and the
// connection it held is not used again.
TEST(NetConnection, AnEndlessAnswerFailsAtTheBodyLimit)
{
    test::TestHttpServer server;
    server.enqueue(test::endlessResponse());
    ScriptedResponse ok;
    ok.body = "ok";
    server.enqueue(ok);
    SystemClock clock;
    NetConnection connection(clock);

    NetRequest endless = request(server, "/inference");
    // A small limit makes the endless answer fail after about a megabyte.
    endless.bodyLimit = 1000000;
    const auto error = test::thrownBy<NetError>([&] { (void)connection.send(endless); });
    EXPECT_EQ(error.kind(), NetError::Kind::TooLarge);

    // The rest of the endless body may still be on its way over the old connection, where it would
    // be taken for the start of this answer.
    const auto next = connection.send(request(server, "/health"));
    EXPECT_EQ(next.body, "ok");
    EXPECT_TRUE(next.onNewConnection);
}

TEST(NetConnection, NoServerIsATransportError)
{
    // Declared outside the block so that the address outlives the server, whose port has no
    // listener once the block ends.
    std::string url;
    {
        test::TestHttpServer gone;
        url = gone.baseUrl();
    }
    SystemClock clock;
    NetConnection connection(clock);
    NetRequest sent;
    sent.url = url + "/health";
    // The connection was built without an address, so an unreachable server shows only when
    // something is sent.
    const auto error = test::thrownBy<NetError>([&] { (void)connection.send(sent); });
    EXPECT_EQ(error.kind(), NetError::Kind::Transport);
}

} // namespace
} // namespace sayvelo
