// Buffering policies, closing and concurrency of the channel.
#include <Core/Channel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sayvelo {
namespace {

// Exercises the channel first from one thread, for order, limits and closing, and then with
// several producers against one consumer. This helper empties the buffer through tryReceive, which
// ends the loop instead of waiting when nothing is left, so the single-threaded tests cannot hang
// on it. The concurrent tests count values and so do not depend on how the threads interleave.
std::vector<int> drain(Channel<int> &channel)
{
    std::vector<int> out;
    while (auto value = channel.tryReceive()) {
        out.push_back(*value);
    }
    return out;
}

TEST(Channel, UnboundedKeepsEverythingInOrder)
{
    Channel<int> channel;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(channel.send(i));
    }
    const auto got = drain(channel);
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(got[i], i);
    }
    EXPECT_EQ(channel.droppedCount(), 0u);
}

TEST(Channel, KeepNewestDropsTheOldest)
{
    struct Case {
        std::size_t limit;
        int sends;
        std::vector<int> expected;
    };
    // With limit 1, sending 0, 1, 2 leaves just 2; with limit 3, two sends lose nothing. The 64
    // case has its own checks below, so its expected list stays empty.
    for (const auto &c : {Case{1, 3, {2}}, Case{3, 2, {0, 1}}, Case{64, 65, {}}}) {
        Channel<int> channel(BufferingPolicy::keepNewest(c.limit));
        for (int i = 0; i < c.sends; ++i) {
            channel.send(i);
        }
        auto got = drain(channel);
        if (c.limit == 64) {
            ASSERT_EQ(got.size(), 64u);
            EXPECT_EQ(got.front(), 1) << "the 65th value drops the first";
            EXPECT_EQ(channel.droppedCount(), 1u);
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

// The first close wins: the later one returns false and its error is discarded, so receive() ends
// with nullopt instead of throwing. The value sent before closing still arrives.
TEST(Channel, ClosesExactlyOnceAndDrainsBeforeEnding)
{
    Channel<int> channel;
    channel.send(1);
    EXPECT_TRUE(channel.close());
    EXPECT_FALSE(channel.close(std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_FALSE(channel.send(2));
    EXPECT_EQ(channel.receive(), 1);
    EXPECT_EQ(channel.receive(), std::nullopt);
    EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(Channel, CloseErrorReachesTheConsumerAfterTheValues)
{
    Channel<int> channel;
    channel.send(5);
    channel.close(std::make_exception_ptr(std::runtime_error("socket lost")));
    EXPECT_EQ(channel.receive(), 5);
    EXPECT_THROW(channel.receive(), std::runtime_error);
}

TEST(Channel, ReceiveWakesOnSendCloseAndStop)
{
    Channel<int> channel;
    // The send may happen before or after receive() starts waiting; both orders must deliver the
    // value.
    std::thread producer([&] { channel.send(42); });
    EXPECT_EQ(channel.receive(), 42);
    producer.join();

    std::stop_source stop;
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_EQ(channel.receive(stop.get_token()), std::nullopt);
    stopper.join();
    // Nothing is buffered and the channel is not yet closed, so this returns by running out of
    // time.
    EXPECT_EQ(channel.receiveFor(std::chrono::milliseconds(5)), std::nullopt);

    std::thread closer([&] { channel.close(); });
    EXPECT_EQ(channel.receive(), std::nullopt);
    closer.join();
}

TEST(Channel, ConcurrentProducersLoseNothingUnbounded)
{
    Channel<int> channel;
    constexpr int kProducers = 8;
    constexpr int kEach = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // p is captured by value because the loop changes it while the threads run.
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                channel.send(p * kEach + i);
            }
        });
    }
    // Joining happens on a separate thread because this one must be receiving meanwhile. Closing
    // waits for every producer, so no send is refused, and it is what ends the receive loop.
    std::thread closer([&] {
        for (auto &t : producers) {
            t.join();
        }
        channel.close();
    });
    std::set<int> seen;
    // Starts at -1 so that producer 0's first value, 0, already counts as greater.
    std::vector<int> lastPerProducer(kProducers, -1);
    while (auto value = channel.receive()) {
        // The value encodes its sender: 12345 / 5000 = 2, so it is producer 2's value number 2345.
        const int producer = *value / kEach;
        EXPECT_GT(*value, lastPerProducer[producer]) << "one producer's values stay in order";
        lastPerProducer[producer] = *value;
        seen.insert(*value);
    }
    closer.join();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProducers * kEach));
}

TEST(Channel, ConcurrentProducersKeepNewestHoldsTheBound)
{
    Channel<int> channel(BufferingPolicy::keepNewest(16));
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                channel.send(i);
                // Checked while other threads send, so the limit has to hold at every moment and
                // not just at the end.
                EXPECT_LE(channel.size(), 16u);
            }
        });
    }
    std::atomic<std::size_t> received = 0;
    std::thread consumer([&] {
        while (channel.receive()) {
            ++received;
        }
    });
    for (auto &t : producers) {
        t.join();
    }
    channel.close();
    consumer.join();
    // Both threads' work is over by now, so the counts are final: 4 × 10000 values were sent, and
    // each was either received or counted as dropped.
    EXPECT_EQ(received + channel.droppedCount(), 40000u);
}

} // namespace
} // namespace sayvelo
