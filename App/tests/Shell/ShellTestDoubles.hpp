// Stand-ins for the services the shell reads: settings in memory, updates, a scripted sync feed.
#pragma once

#include <App/AccountServices.hpp>
#include <App/AppPlatform.hpp>
#include <Shell/SyncStatusFeed.hpp>

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo::test {

/// A settings store over in-memory backends.
std::unique_ptr<SettingsStore> makeMemorySettings();

/// Runs the replies of every task posted to the one-worker `pool` so far, then whatever they
/// post: the worker takes tasks in order.
void drainReplies(ThreadPool &pool, ManualMainQueue &queue);

/// An update source the test sets; counts the checks it is asked for. Main thread only.
class FakeUpdates final : public AppUpdates {
public:
    std::optional<std::string> availableUpdateVersion() const override { return version; }
    void checkForUpdates() override { ++checks; }

    std::optional<std::string> version;
    int checks = 0;
};

/// A status feed whose streams the test feeds: every subscription is kept, and `publish` sends
/// to each one still open. Any thread.
class ScriptedStatusFeed final : public SyncStatusFeed {
public:
    std::shared_ptr<Channel<SyncStatus>> statusStream() override;
    /// Sends `status` to every open subscription.
    void publish(const SyncStatus &status);
    /// How many subscriptions are open.
    int openSubscriptions() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Channel<SyncStatus>>> m_streams;
};

} // namespace sayvelo::test
