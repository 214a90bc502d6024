// The status fan-out.
#include "StatusFeed.hpp"

#include <algorithm>

namespace sayvelo {

// Sends each published status to the open streams under one lock, and in the same pass removes
// those that have expired or refuse the send.
void StatusFeed::publish(const SyncStatus &status)
{
    MutexLock lock(m_mutex);
    m_current = status;
    std::erase_if(m_streams, [&](const std::weak_ptr<Channel<SyncStatus>> &weak) {
        const auto stream = weak.lock();
        return !stream || !stream->send(status);
    });
}

std::shared_ptr<Channel<SyncStatus>> StatusFeed::open()
{
    auto stream = std::make_shared<Channel<SyncStatus>>(BufferingPolicy::keepNewest(kBufferSize));
    MutexLock lock(m_mutex);
    stream->send(m_current);
    // The list keeps a weak reference, so the caller's pointer decides how long the stream lives.
    m_streams.push_back(stream);
    return stream;
}

} // namespace sayvelo
