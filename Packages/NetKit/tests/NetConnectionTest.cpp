// The kept-open connection: one connection for many requests, a new one only when the server
// closed the last, and answers whatever their status.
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
    const auto second = connection.send(post);
    EXPECT_EQ(second.head.status, 503);
    EXPECT_EQ(second.body, "loading");
    EXPECT_FALSE(second.onNewConnection);
    EXPECT_EQ(server.requests().at(1).body, "audio");

    EXPECT_FALSE(connection.send(request(server, "/health")).onNewConnection);
    EXPECT_TRUE(connection.send(request(server, "/health")).onNewConnection)
        << "the server closed the last one";
}

TEST(NetConnection, NoServerIsATransportError)
{
    std::string url;
    {
        test::TestHttpServer gone;
        url = gone.baseUrl();
    }
    SystemClock clock;
    NetConnection connection(clock);
    NetRequest sent;
    sent.url = url + "/health";
    const auto error = test::thrownBy<NetError>([&] { (void)connection.send(sent); });
    EXPECT_EQ(error.kind(), NetError::Kind::Transport);
}

} // namespace
} // namespace sayvelo
