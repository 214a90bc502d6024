// Reading a sync status stream onto the main queue.
#include "Shell/SyncStatusFeed.hpp"

#include <Core/MainQueue.hpp>

#include <atomic>

namespace sayvelo {

// Outlives the listener while replies are queued; `alive` is only touched on the main thread.
struct SyncStatusListener::Shared {
    std::function<void(const SyncStatus &)> onStatus;
    bool alive = true;
};

SyncStatusListener::SyncStatusListener(MainQueue &mainQueue, SyncStatusFeed &feed,
                                       std::function<void(const SyncStatus &)> onStatus)
    : m_shared(std::make_shared<Shared>()), m_stream(feed.statusStream())
{
    m_shared->onStatus = std::move(onStatus);
    if (!m_stream) {
        return;
    }
    m_reader =
        std::jthread([&mainQueue, stream = m_stream, shared = m_shared](std::stop_token stop) {
            try {
                while (auto status = stream->receive(stop)) {
                    mainQueue.post([shared, status = std::move(*status)] {
                        if (shared->alive) {
                            shared->onStatus(status);
                        }
                    });
                }
            } catch (...) {
                // A stream closed with an error simply ends the subscription; the line keeps the
                // last status it showed.
            }
        });
}

SyncStatusListener::~SyncStatusListener()
{
    m_shared->alive = false;
    if (m_stream) {
        m_stream->close();
    }
    m_reader.request_stop();
}

} // namespace sayvelo
