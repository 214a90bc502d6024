// Where the sidebar hears the record sync engine's status from.
#pragma once

#include <Core/Channel.hpp>
#include <SyncKit/SyncStatus.hpp>

#include <functional>
#include <memory>
#include <thread>

namespace sayvelo {

class MainQueue;

/// A source of sync statuses with any number of observers. The environment's sync engine offers
/// it when it implements this interface too; without one the sidebar reads "Offline". Any
/// thread; serialises internally.
class SyncStatusFeed {
public:
    virtual ~SyncStatusFeed() = default;
    /// A new observer stream of its own: the current status first, then every later one. The
    /// observer closes or drops it to stop.
    virtual std::shared_ptr<Channel<SyncStatus>> statusStream() = 0;
};

/// Follows one feed subscription from construction to destruction: reads the stream on a thread
/// of its own and hands each status to `onStatus` on the main queue, never after it is
/// destroyed. When the kernel refuses that thread, it logs it and hands on only the status of
/// now. Main thread only; owned by the view model that shows the status.
class SyncStatusListener {
public:
    SyncStatusListener(MainQueue &mainQueue, SyncStatusFeed &feed,
                       std::function<void(const SyncStatus &)> onStatus);
    /// Closes the subscription and waits for the reading thread.
    ~SyncStatusListener();
    SyncStatusListener(const SyncStatusListener &) = delete;
    SyncStatusListener &operator=(const SyncStatusListener &) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Channel<SyncStatus>> m_stream;
    std::jthread m_reader;
};

} // namespace sayvelo
