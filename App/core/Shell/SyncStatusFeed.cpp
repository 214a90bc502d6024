// Reading a sync status stream onto the main queue.
#include "Shell/SyncStatusFeed.hpp"

#include <Core/Log.hpp>
#include <Core/MainQueue.hpp>

#include <system_error>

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
    const auto deliver = [&mainQueue](std::shared_ptr<Shared> shared, SyncStatus status) {
        mainQueue.post([shared = std::move(shared), status = std::move(status)] {
            if (shared->alive) {
                shared->onStatus(status);
            }
        });
    };
    try {
        m_reader =
            std::jthread([deliver, stream = m_stream, shared = m_shared](std::stop_token stop) {
                try {
                    while (auto status = stream->receive(stop)) {
                        deliver(shared, std::move(*status));
                    }
                } catch (...) {
                    // A stream closed with an error simply ends the subscription; the line keeps
                    // the last status it showed.
                }
            });
    } catch (const std::system_error &error) {
        // Without its reader the line shows the status of now and follows no later one, until the
        // view subscribes again.
        Log::make("SyncStatusListener")->error("syncStatus.reader failed reason={}", error.what());
        if (auto status = m_stream->tryReceive()) {
            deliver(m_shared, std::move(*status));
        }
        m_stream->close();
    }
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
