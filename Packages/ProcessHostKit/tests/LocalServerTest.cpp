// The local-server runner: the health wait on a manual clock (probes at once and then every
// period, the deadline exactly), a server that dies while starting, a cancelled start, reaping.
#include <ProcessHostKit/LocalServer.hpp>
#include <ProcessHostKit/ProcessError.hpp>

#include "ProcessTestSupport.hpp"

#include <Core/ManualClock.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::noChildLeft;
using test::processHelperPath;
using StartError = LocalServer::StartError;

// Checks LocalServer against real helper processes, while the health wait runs on a manual clock
// so that its timing can be tested to the millisecond. A Waiter runs the wait on its own thread;
// the test waits until that thread sleeps on the clock, advances it, and finally collects the
// result. Advancing before the thread sleeps would make the timing depend on scheduling. The port
// tests use no clock: they start helpers listening on chosen addresses, wait for their ready
// files, and ask the server who holds the port.
std::unique_ptr<LocalServer> sleepingServer()
{
    return LocalServer::launch({processHelperPath(), {"sleep", "60"}, std::nullopt});
}

// Runs the wait on a worker, as the owners of servers do, and keeps what it ended with.
class Waiter {
public:
    // Server and clock are captured by reference and must outlive the Waiter. The jthread passes
    // its own stop token to the lambda, which is how requestStop reaches the wait.
    Waiter(LocalServer &server, ManualClock &clock, LocalServer::HealthWait wait,
           std::function<bool()> probe)
        : m_thread([&server, &clock, wait, probe = std::move(probe), this](std::stop_token stop) {
              try {
                  server.waitUntilHealthy(clock, wait, probe, stop);
              } catch (const StartError &error) {
                  m_error = error;
              }
              m_done = true;
          })
    {
    }
    bool done() const { return m_done; }
    /// Waits (real time) for the end and returns the failure, if any.
    std::optional<StartError> result()
    {
        // Joining before reading m_error makes the worker's write visible here. Call this once
        // only, as a second join would throw.
        EXPECT_TRUE(test::eventually([&] { return done(); }));
        m_thread.join();
        return m_error;
    }
    void requestStop() { m_thread.request_stop(); }

private:
    std::atomic<bool> m_done = false;
    std::optional<StartError> m_error;
    // Declared last on purpose: the thread writes to the members above, so they must exist before
    // it starts, and its destructor must join before they are destroyed.
    std::jthread m_thread;
};

TEST(LocalServer, ProbesAtOnceAndThenEveryPeriodUntilHealthy)
{
    ManualClock clock;
    auto server = sleepingServer();
    std::atomic<int> probes = 0;
    // The probe succeeds on its third call, so the wait should end at 100ms, far from the 10s
    // deadline.
    Waiter waiter(*server, clock, {10s, 50ms}, [&] { return ++probes == 3; });

    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(probes.load(), 1) << "the first probe goes out at once";
    // 49ms is just short of the 50ms period and must not cause a probe; the next 1ms completes it.
    clock.advance(49ms);
    EXPECT_EQ(probes.load(), 1);
    clock.advance(1ms);
    // Waits for the thread to sleep again as well as for the probe, or the next advance could come
    // before the new sleep begins.
    ASSERT_TRUE(
        test::eventually([&] { return probes.load() == 2 && clock.sleepingThreads() == 1; }));
    clock.advance(50ms);
    EXPECT_FALSE(waiter.result());
    EXPECT_EQ(probes.load(), 3);
    EXPECT_TRUE(server->isRunning());
}

TEST(LocalServer, GivesUpExactlyAtTheDeadlineAndLeavesTheServerToItsOwner)
{
    ManualClock clock;
    auto server = sleepingServer();
    Waiter waiter(*server, clock, {1s, 300ms}, [] { return false; });
    // Three periods bring the clock to 900ms. The last sleep has to be cut to the 100ms left
    // before the 1s deadline, so 99ms more must not end the wait and 1ms more must.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(300ms);
    }
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(99ms);
    // This 100ms is real time, giving the worker a chance to finish wrongly.
    EXPECT_FALSE(test::eventually([&] { return waiter.done(); }, 100ms)) << "gave up too early";
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(1ms);
    const auto error = waiter.result();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), StartError::Kind::NotHealthy);
    EXPECT_TRUE(server->isRunning());

    // Read now, since the server object is gone by the time the pid is checked.
    const int pid = server->pid();
    server.reset();
    EXPECT_TRUE(test::isGone(pid));
    EXPECT_TRUE(noChildLeft());
}

TEST(LocalServer, AServerThatDiesWhileStartingEndsTheWaitUnlessItIsToKeepProbing)
{
    ManualClock clock;
    auto server = LocalServer::launch({processHelperPath(), {"exit", "7"}, std::nullopt});
    ASSERT_TRUE(test::eventually([&] { return !server->isRunning(); }));

    // The clock is not advanced here, so only the server's exit can end this wait.
    const auto error = Waiter(*server, clock, {10s, 50ms}, [] { return false; }).result();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), StartError::Kind::Exited);
    EXPECT_EQ(error->exitCode(), 7);

    // The same dead server, but now the wait runs through two 50ms periods to its 100ms deadline
    // and reports NotHealthy instead of Exited.
    Waiter keepsProbing(*server, clock, {100ms, 50ms, LocalServer::WhenExited::KeepProbing},
                        [] { return false; });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(50ms);
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(50ms);
    const auto late = keepsProbing.result();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->kind(), StartError::Kind::NotHealthy);
}

TEST(LocalServer, StopRequestEndsTheWait)
{
    ManualClock clock;
    auto server = sleepingServer();
    Waiter waiter(*server, clock, {10s, 50ms}, [] { return false; });
    // With the thread asleep and the clock standing still, only the stop request can end the wait.
    ASSERT_TRUE(clock.waitForSleepers(1));
    waiter.requestStop();
    const auto error = waiter.result();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), StartError::Kind::Cancelled);
}

// A helper listening on `address`:`port`, once it does.
std::unique_ptr<LocalServer> listener(const test::TempDir &dir, const std::string &address,
                                      int port)
{
    // Address and port are in the name so that two listeners sharing a folder don't take each
    // other's file for their own.
    const auto ready = dir.file("ready-" + address + "-" + std::to_string(port));
    auto server = LocalServer::launch(
        {processHelperPath(), {"listen", address, std::to_string(port), ready}, std::nullopt});
    EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(ready); }))
        << "no listener on " << address;
    return server;
}

// Only listeners that take connections to 127.0.0.1 count, and one of another program's makes
// the port its own whether or not the server listens too.
TEST(LocalServer, TellsWhoTakesConnectionsToItsPort)
{
    using Holder = LocalServer::PortHolder;
    const struct {
        const char *server;
        const char *other;
        Holder holder;
    } cases[] = {
        {nullptr, nullptr, Holder::Nobody},
        {"127.0.0.1", nullptr, Holder::ThisServer},
        {"::", nullptr, Holder::ThisServer},
        {"127.0.0.1", "127.0.0.2", Holder::ThisServer},
        {"127.0.0.1", "::1", Holder::ThisServer},
        {nullptr, "127.0.0.1", Holder::Another},
        {nullptr, "0.0.0.0", Holder::Another},
        {nullptr, "::", Holder::Another},
        {nullptr, "::ffff:127.0.0.1", Holder::Another},
        {nullptr, "127.0.0.2", Holder::Nobody},
    };
    test::TempDir dir;
    for (const auto &c : cases) {
        const int port = freeLocalPort();
        const auto other = c.other ? listener(dir, c.other, port) : nullptr;
        const auto server = c.server ? listener(dir, c.server, port) : sleepingServer();
        EXPECT_EQ(server->holderOf(port), c.holder)
            << (c.server ? c.server : "none") << " and " << (c.other ? c.other : "none");
        // The other program's listener is still open, so ending our server must not make the port
        // look free.
        if (c.holder == Holder::Another) {
            server->stop(0ms);
            EXPECT_EQ(server->holderOf(port), Holder::Another) << "once the server has ended";
        }
    }
}

// A wrapper that runs the real server as its child, without exec: the child's listener is the
// server's own.
TEST(LocalServer, AListenerOfItsSessionIsItsOwn)
{
    test::TempDir dir;
    const int port = freeLocalPort();
    const auto ready = dir.file("ready");
    auto server = LocalServer::launch({processHelperPath(),
                                       {"wrapped-listen", "127.0.0.1", std::to_string(port), ready},
                                       std::nullopt});
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(ready); }));
    EXPECT_EQ(server->holderOf(port), LocalServer::PortHolder::ThisServer);
    // The listener belongs to the wrapper's child, so the port is free afterwards only if the stop
    // reached beyond the wrapper.
    server->stop(0ms);
    EXPECT_EQ(server->holderOf(port), LocalServer::PortHolder::Nobody)
        << "the listener ended with the server";
}

TEST(LocalServer, MissingExecutableAndFreePort)
{
    test::TempDir dir;
    try {
        (void)LocalServer::launch({dir.file("llama-server"), {}, std::nullopt});
        FAIL() << "launched a missing executable";
    } catch (const ProcessError &error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::BinaryNotFound);
    }
    const int port = freeLocalPort();
    // Port 0 only asks the system to choose one, and 65535 is the highest that 16 bits hold.
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);
}

} // namespace
} // namespace sayvelo
