// The sync status fan-out: one keep-newest stream per observer.
#pragma once

#include "SyncKit/SyncStatus.hpp"

#include <Core/Assert.hpp>
#include <Core/Channel.hpp>
#include <Core/Mutex.hpp>

#include <memory>
#include <vector>

namespace sayvelo {

/// Gives every observer its own stream that starts with the current status and then receives
/// every published status in order, keeping the newest `kBufferSize` undelivered ones. Opening
/// and publishing are atomic with respect to each other. A stream its observer closed or dropped
/// leaves the list. Any thread; serialises internally. Owned by the sync engine.
class StatusFeed {
public:
    static constexpr std::size_t kBufferSize = 16;

    explicit StatusFeed(SyncStatus initial) : m_current(std::move(initial)) {}

    void publish(const SyncStatus &status);
    std::shared_ptr<Channel<SyncStatus>> open();

private:
    Mutex m_mutex;
    SyncStatus m_current SAYVELO_GUARDED_BY(m_mutex);
    std::vector<std::weak_ptr<Channel<SyncStatus>>> m_streams SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
