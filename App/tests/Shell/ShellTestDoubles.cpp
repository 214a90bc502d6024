// Test doubles of the shell's services.
#include "ShellTestDoubles.hpp"

#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>

#include <gtest/gtest.h>

namespace sayvelo::test {

// Supplies settings that live in memory, a way to wait for pool replies, and a status feed the
// test controls. The feed keeps each stream it hands out, so one `publish` reaches them all; its
// mutex guards that list.
std::unique_ptr<SettingsStore> makeMemorySettings()
{
    return std::make_unique<SettingsStore>(std::make_unique<InMemoryDefaultsStore>(),
                                           std::make_unique<InMemoryKeychainStore>());
}

void drainReplies(ThreadPool &pool, ManualMainQueue &queue)
{
    bool done = false;
    // The empty task queues behind earlier ones, so its reply marks them finished.
    pool.postTaskAndReply([] {}, queue, [&] { done = true; });
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    // Runs what those replies posted in turn.
    queue.runUntilIdle();
}

std::shared_ptr<Channel<SyncStatus>> ScriptedStatusFeed::statusStream()
{
    auto stream = std::make_shared<Channel<SyncStatus>>();
    std::lock_guard lock(m_mutex);
    m_streams.push_back(stream);
    return stream;
}

void ScriptedStatusFeed::publish(const SyncStatus &status)
{
    std::lock_guard lock(m_mutex);
    for (const auto &stream : m_streams) {
        stream->send(status);
    }
}

int ScriptedStatusFeed::openSubscriptions() const
{
    std::lock_guard lock(m_mutex);
    int open = 0;
    for (const auto &stream : m_streams) {
        // Closed streams stay in the list and are skipped.
        open += stream->isClosed() ? 0 : 1;
    }
    return open;
}

} // namespace sayvelo::test
