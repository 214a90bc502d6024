// The in-memory transport's queueing, receiver order and close semantics.
#include "TranscriptionKit/StubWebSocketTransport.hpp"

#include "TranscriptionKit/WebSocketError.hpp"

#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace sayvelo {
namespace {

// Drives the in-memory transport from both ends: the tests push frames in and read them back,
// either directly or from a second thread that blocks in receive(). receiveAsync holds the stub by
// reference, so the stub must outlive the future; each test declares it first for that reason.
// Tests with a blocked reader wait on waitingReceivers() before going on, which makes the outcome
// independent of thread scheduling.
std::future<WebSocketFrame> receiveAsync(StubWebSocketTransport &stub)
{
    return std::async(std::launch::async, [&stub] { return stub.receive(); });
}

TEST(StubWebSocketTransport, QueuedFramesComeBackInOrder)
{
    StubWebSocketTransport stub;
    stub.simulateIncoming(WebSocketFrame::text("one"));
    stub.simulateIncoming(WebSocketFrame::data("two"));

    EXPECT_EQ(stub.receive(), WebSocketFrame::text("one"));
    EXPECT_EQ(stub.receive(), WebSocketFrame::data("two"));
}

TEST(StubWebSocketTransport, BlockedReceiversAreServedOldestFirst)
{
    StubWebSocketTransport stub;
    auto first = receiveAsync(stub);
    // The second reader may start once the first is known to be waiting; otherwise either thread
    // could queue up first and "a" might reach the wrong one.
    ASSERT_TRUE(test::eventually([&] { return stub.waitingReceivers() == 1; }));
    auto second = receiveAsync(stub);
    ASSERT_TRUE(test::eventually([&] { return stub.waitingReceivers() == 2; }));

    stub.simulateIncoming(WebSocketFrame::text("a"));
    stub.simulateIncoming(WebSocketFrame::text("b"));

    EXPECT_EQ(first.get(), WebSocketFrame::text("a"));
    EXPECT_EQ(second.get(), WebSocketFrame::text("b"));
}

TEST(StubWebSocketTransport, CloseFailsWaitersButKeepsQueuedFrames)
{
    StubWebSocketTransport stub;
    auto waiting = receiveAsync(stub);
    ASSERT_TRUE(test::eventually([&] { return stub.waitingReceivers() == 1; }));

    stub.close();
    // The waiter has already been failed by close(), so this frame goes into the queue instead of
    // to it.
    stub.simulateIncoming(WebSocketFrame::text("late"));
    stub.sendText("after close");

    EXPECT_THROW(waiting.get(), WebSocketError);
    EXPECT_TRUE(stub.isClosed());
    EXPECT_EQ(stub.receive(), WebSocketFrame::text("late"));
    // With the stub closed and the queue empty, receive() has to throw rather than block forever.
    try {
        (void)stub.receive();
        FAIL() << "received after the queue ran dry";
    } catch (const WebSocketError &error) {
        EXPECT_EQ(error, WebSocketError::closedByPeer());
    }
    EXPECT_EQ(stub.sent(), std::vector<WebSocketFrame>{WebSocketFrame::text("after close")});
}

} // namespace
} // namespace sayvelo
