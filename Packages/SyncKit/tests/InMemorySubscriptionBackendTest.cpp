// The in-memory realtime backend and the subscription handle's one-time cancel.
#include "SyncKit/InMemorySubscriptionBackend.hpp"

#include <Core/ThreadPool.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>

namespace sayvelo {
namespace {

// Checks how events reach subscribers by table and user, and how a subscription ends. Each test
// subscribes, emits deletions and reads them from the handle's event channel; emit() tells whether
// a subscriber was there. The number sets both id and time, so deletion(2) is "id-2" at
// 1,700,000,002 and no two events are equal. Handles must stay in scope while a test needs them,
// since dropping one ends its subscription.
RemoteEvent deletion(int n)
{
    return RemoteEvent::remove("id-" + std::to_string(n),
                               Instant{std::chrono::seconds(1'700'000'000 + n)});
}

TEST(InMemorySubscriptionBackend, DeliversOnlyWhileSubscribed)
{
    ThreadPool pool{1};
    InMemorySubscriptionBackend backend{pool};
    EXPECT_FALSE(backend.emit("notes", "u1", deletion(1)));

    auto handle = backend.subscribe("notes", "u1");
    EXPECT_TRUE(backend.emit("notes", "u1", deletion(2)));
    // The table matches but the user does not, so both are part of the key.
    EXPECT_FALSE(backend.emit("notes", "u2", deletion(3)));
    EXPECT_EQ(handle.events->tryReceive(), deletion(2));

    handle.subscription->cancel();
    EXPECT_FALSE(backend.emit("notes", "u1", deletion(4)));
    EXPECT_TRUE(handle.events->isClosed());
    // On a closed, empty channel receive() returns none instead of waiting for an event.
    EXPECT_EQ(handle.events->receive(), std::nullopt);
}

TEST(InMemorySubscriptionBackend, ListsTablesInOrderOncePerUser)
{
    ThreadPool pool{1};
    InMemorySubscriptionBackend backend{pool};
    auto notes = backend.subscribe("notes", "u1");
    auto folders = backend.subscribe("folders", "u1");
    auto otherNotes = backend.subscribe("notes", "u2");
    // Sorted by name, not by order of subscribing; "notes" appears twice because two users hold
    // it.
    EXPECT_EQ(backend.activeTables(), (std::vector<std::string>{"folders", "notes", "notes"}));
}

TEST(InMemorySubscriptionBackend, ASlowSubscriberKeepsTheNewest64)
{
    ThreadPool pool{1};
    InMemorySubscriptionBackend backend{pool};
    auto handle = backend.subscribe("notes", "u1");
    for (int i = 1; i <= 65; ++i) {
        // emit() reports success even for the 65th event, which pushes out the first; 2 to 65
        // remain.
        EXPECT_TRUE(backend.emit("notes", "u1", deletion(i)));
    }
    for (int i = 2; i <= 65; ++i) {
        EXPECT_EQ(handle.events->tryReceive(), deletion(i));
    }
    EXPECT_EQ(handle.events->tryReceive(), std::nullopt);
}

TEST(InMemorySubscriptionBackend, CancellingAReplacedSubscriptionLeavesTheNewOne)
{
    ThreadPool pool{1};
    InMemorySubscriptionBackend backend{pool};
    auto first = backend.subscribe("notes", "u1");
    auto second = backend.subscribe("notes", "u1");
    // The second subscribe took over the same table and user, so the older handle's cancel must
    // not remove the entry that now belongs to the newer one.
    first.subscription->cancel();
    EXPECT_TRUE(backend.emit("notes", "u1", deletion(1)));
    EXPECT_EQ(second.events->tryReceive(), deletion(1));
}

TEST(Subscription, CancelRunsItsActionOnce)
{
    ThreadPool pool{1};
    std::atomic<int> runs{0};
    Subscription subscription([&] { ++runs; }, pool);
    subscription.cancel();
    subscription.cancel();
    EXPECT_EQ(runs, 1);
}

TEST(Subscription, DroppedWithoutCancelStillEnds)
{
    ThreadPool pool{1};
    InMemorySubscriptionBackend backend{pool};
    auto handle = backend.subscribe("notes", "u1");
    // Keeps the channel reachable after the handle's subscription is gone, so its closing can be
    // seen.
    const auto events = handle.events;
    handle.subscription.reset();
    // Polled, because dropping a subscription may end it on another thread. The table list is read
    // right after, so the entry must be gone by the time the channel closes.
    EXPECT_TRUE(test::eventually([&] { return events->isClosed(); }));
    EXPECT_TRUE(backend.activeTables().empty());

    std::atomic<int> runs{0};
    {
        // Cancelled and then destroyed: the destructor must not run the action a second time.
        Subscription cancelled([&] { ++runs; }, pool);
        cancelled.cancel();
    }
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace sayvelo
