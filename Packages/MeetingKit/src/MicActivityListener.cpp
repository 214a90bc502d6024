// Turning the default source's running state into active and inactive events.
#include "MeetingKit/MicActivityListener.hpp"

#include "MicActivityBridge.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/Mutex.hpp>

#include <future>

namespace sayvelo {

struct MicActivityListener::State {
    void apply(bool running)
    {
        MutexLock lock(mutex);
        if (running == isActive) {
            return;
        }
        isActive = running;
        events->send(running ? Event::Active : Event::Inactive);
        log->debug("mic activity: {}", running ? "active" : "inactive");
    }

    const Logger log = Log::make("MicActivityListener");
    const std::shared_ptr<Channel<Event>> events =
        std::make_shared<Channel<Event>>(BufferingPolicy::keepNewest(8));
    mutable Mutex mutex;
    bool listening SAYVELO_GUARDED_BY(mutex) = false;
    bool isActive SAYVELO_GUARDED_BY(mutex) = false;
};

MicActivityListener::MicActivityListener()
    : m_state(std::make_shared<State>()), m_bridge(std::make_unique<MicActivityBridge>())
{
}

MicActivityListener::~MicActivityListener()
{
    stop();
    // The bridge's destructor finishes its queued steps before the state goes.
    m_bridge.reset();
}

std::shared_ptr<Channel<MicActivityListener::Event>> MicActivityListener::events() const
{
    return m_state->events;
}

bool MicActivityListener::isActive() const
{
    MutexLock lock(m_state->mutex);
    return m_state->isActive;
}

void MicActivityListener::start()
{
    {
        MutexLock lock(m_state->mutex);
        if (m_state->listening) {
            return;
        }
        m_state->listening = true;
    }
    std::weak_ptr<State> weak = m_state;
    m_bridge->setOnChange([weak](bool running) {
        if (auto state = weak.lock()) {
            state->apply(running);
        }
    });
    m_bridge->attach();
    // The first reading takes its turn on the bridge's thread, behind the attach and ahead of
    // any change the new watch reports, so a stale first reading cannot overwrite a newer one.
    std::promise<void> done;
    auto finished = done.get_future();
    m_bridge->post([weak, done = std::move(done)]() mutable {
        const bool running = MicActivityBridge::currentRunning();
        if (auto state = weak.lock()) {
            state->apply(running);
        }
        done.set_value();
    });
    finished.wait();
}

void MicActivityListener::stop()
{
    {
        MutexLock lock(m_state->mutex);
        if (!m_state->listening) {
            return;
        }
        m_state->listening = false;
    }
    m_bridge->detach();
}

} // namespace sayvelo
