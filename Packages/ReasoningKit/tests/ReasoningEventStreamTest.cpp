// The event stream of one exchange: order, the end, the error mapping and cancellation.
#include "ReasoningKit/ReasoningEventStream.hpp"

#include "ReasoningKit/HttpError.hpp"
#include "ReasoningKit/ReasoningError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace sayvelo {
namespace {

// Discards any remaining events to reach the error. A normal end is recorded as a test failure, so
// the value returned then is only a filler, even for a caller that expects cancelled.
ReasoningError endError(ReasoningEventStream &stream)
{
    try {
        while (stream.next()) {
        }
    } catch (const ReasoningError &error) {
        return error;
    }
    ADD_FAILURE() << "the stream ended without an error";
    return ReasoningError::cancelled();
}

TEST(ReasoningEventStream, DeliversEventsInOrderThenEnds)
{
    auto stream = ReasoningEventStream::start([](ReasoningEventSink &sink, std::stop_token) {
        sink.yield(ReasoningStreamEvent::delta("a"));
        sink.yield(ReasoningStreamEvent::delta("b"));
        sink.yield(ReasoningStreamEvent::final("ab"));
    });
    std::string text;
    while (auto event = stream.next()) {
        // Only deltas are joined; adding the final text as well would give "abab".
        if (const auto *delta = event->asDelta()) {
            text += delta->text;
        }
    }
    EXPECT_EQ(text, "ab");
    // Asking again after the end gives empty again.
    EXPECT_FALSE(stream.next());
}

TEST(ReasoningEventStream, MapsFailuresToReasoningErrors)
{
    struct Case {
        std::function<void()> fail;
        ReasoningError expected;
    };
    // A ReasoningError passes through unchanged, both HttpError kinds here become network errors
    // with the same message, and any other standard exception becomes provider(0, ...) with its
    // what() text.
    const std::vector<Case> cases = {
        {[] { throw ReasoningError::auth("HTTP 401"); }, ReasoningError::auth("HTTP 401")},
        {[] { throw HttpError(HttpError::Kind::Transport, "refused"); },
         ReasoningError::network("refused")},
        {[] { throw HttpError(HttpError::Kind::TimedOut, "timed out"); },
         ReasoningError::network("timed out")},
        {[] { throw std::runtime_error("odd"); }, ReasoningError::provider(0, "odd")},
    };
    for (const auto &c : cases) {
        auto stream = ReasoningEventStream::start([&](ReasoningEventSink &sink, std::stop_token) {
            // An event sent before the failure must still arrive, and the error only after it.
            sink.yield(ReasoningStreamEvent::delta("before"));
            c.fail();
        });
        auto first = stream.next();
        ASSERT_TRUE(first && first->asDelta());
        EXPECT_EQ(endError(stream), c.expected);
    }
}

TEST(ReasoningEventStream, CancelStopsTheProducerAndEndsWithCancelled)
{
    std::atomic<bool> sawStop = false;
    auto stream = ReasoningEventStream::start([&](ReasoningEventSink &, std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so only a stop request ends this wait. A stop made before
        // the wait begins ends it at once, so cancel() may come first.
        wake.wait(lock, stop, [] { return false; });
        sawStop = true;
        // A cancelled HTTP exchange has to surface as cancelled, not as a network error like the
        // kinds in the table above.
        throw HttpError(HttpError::Kind::Cancelled, "cancelled");
    });
    stream.cancel();
    EXPECT_EQ(endError(stream), ReasoningError::cancelled());
    EXPECT_TRUE(sawStop);
}

TEST(ReasoningEventStream, ConsumerStopEndsTheWaitWithoutEndingTheStream)
{
    auto stream = ReasoningEventStream::start([&](ReasoningEventSink &sink, std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // Waits on the producer's own token, which giveUp does not touch, so no event is ready
        // when the consumer asks.
        wake.wait(lock, stop, [] { return false; });
        sink.yield(ReasoningStreamEvent::delta("late"));
    });
    std::stop_source giveUp;
    giveUp.request_stop();
    // Empty here means the consumer gave up, not that the stream finished; with a stop token, the
    // two look alike to the caller.
    EXPECT_FALSE(stream.next(giveUp.get_token()));
}

} // namespace
} // namespace sayvelo
