// The engine's first-in, first-out worker: a failing bind or clear is logged, its completion
// still follows, and the jobs queued behind it still run.
#include "Sync/SyncEngineAccount.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <PersistenceKit/Database.hpp>
#include <SyncKit/InMemoryRemoteSink.hpp>
#include <SyncKit/Subscription.hpp>
#include <SyncKit/SubscriptionBackend.hpp>
#include <SyncKit/SyncEngine.hpp>
#include <SyncKit/SyncedTables.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

/// A realtime backend whose next `subscribeFailures` subscriptions and next `cancelFailures`
/// tear-downs throw, as a broken backend would.
class FailingSubscriptions final : public SubscriptionBackend {
public:
    explicit FailingSubscriptions(ThreadPool &pool) : m_pool(pool) {}

    SubscriptionHandle subscribe(std::string_view, std::string_view) override
    {
        if (takeOne(subscribeFailures)) {
            throw std::runtime_error("the realtime backend broke");
        }
        auto events = std::make_shared<Channel<RemoteEvent>>();
        auto cancel = [this, events] {
            events->close();
            if (takeOne(cancelFailures)) {
                throw std::runtime_error("the tear-down broke");
            }
        };
        return {events, std::make_shared<Subscription>(cancel, m_pool)};
    }
    void updateAccessToken(const std::string &) override {}

    std::atomic<int> subscribeFailures{0};
    std::atomic<int> cancelFailures{0};

private:
    static bool takeOne(std::atomic<int> &failures)
    {
        int left = failures.load();
        while (left > 0 && !failures.compare_exchange_weak(left, left - 1)) {
        }
        return left > 0;
    }

    ThreadPool &m_pool;
};

AuthSession session()
{
    return AuthSession("6F1C2A4E-0000-4000-8000-00000000000A", "ada@example.com", "access",
                       "refresh", Instant{std::chrono::seconds(1'800'000'000)});
}

class SyncEngineAccountTest : public testing::Test {
protected:
    SyncEngineAccountTest()
    {
        auto engine = std::make_unique<SyncEngine>(m_database, makeSyncedTables(m_clock), m_sink,
                                                   &m_realtime, m_clock, m_pool);
        m_account = std::make_unique<SyncEngineAccount>(nullptr, std::move(engine), m_queue);
    }
    ~SyncEngineAccountTest() override { m_account.reset(); }

    test::TempDir m_folder;
    Database m_database{m_folder.path() / "tolvane.sqlite"};
    ManualClock m_clock;
    ThreadPool m_pool{2};
    InMemoryRemoteSink m_sink;
    FailingSubscriptions m_realtime{m_pool};
    ManualMainQueue m_queue;
    std::unique_ptr<SyncEngineAccount> m_account;
};

// A throw from the engine used to end the process on the worker thread, so the completion the
// start-up waits for never came and nothing queued behind it ran.
TEST_F(SyncEngineAccountTest, AJobThatThrowsIsLoggedCompletesAndTheNextJobRuns)
{
    using Job = std::function<void(SyncEngineAccount &, Completion)>;
    const Job bind = [](SyncEngineAccount &account, Completion done) {
        account.bind(session(), std::move(done));
    };
    const Job clear = [](SyncEngineAccount &account, Completion done) {
        account.clear(std::move(done));
    };
    struct Case {
        const char *name;
        int subscribeFailures;
        int cancelFailures;
        std::vector<Job> jobs;
        const char *logged;
    };
    const Case cases[] = {
        {"bind", 1, 0, {bind, bind}, "sync.bind failed"},
        {"clear", 0, 1, {bind, clear, bind}, "sync.clear failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        m_realtime.subscribeFailures = c.subscribeFailures;
        m_realtime.cancelFailures = c.cancelFailures;
        std::vector<std::size_t> completed;
        for (std::size_t i = 0; i < c.jobs.size(); ++i) {
            c.jobs[i](*m_account, [&completed, i] { completed.push_back(i); });
        }
        ASSERT_TRUE(m_queue.runUntil([&] { return completed.size() == c.jobs.size(); }))
            << log.joined();
        std::vector<std::size_t> inOrder(c.jobs.size());
        std::iota(inOrder.begin(), inOrder.end(), 0);
        EXPECT_EQ(completed, inOrder);
        EXPECT_TRUE(log.contains(c.logged)) << log.joined();
        // The last job, a bind, ran on an engine the failure left behind.
        EXPECT_EQ(m_account->engine().subscribedTables(),
                  (std::vector<std::string>{"folders", "notes", "transcriptions"}));
    }
}

} // namespace
} // namespace sayvelo
