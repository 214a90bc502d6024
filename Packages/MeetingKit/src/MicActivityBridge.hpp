// The sound-server side of the microphone activity listener.
#pragma once

#include <Core/Assert.hpp>
#include <Core/Channel.hpp>
#include <Core/Mutex.hpp>
#include <Core/UniqueFunction.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace sayvelo {

/// Subscribes to the PulseAudio server's source events and calls `onChange` with the default
/// source's running state whenever the source watched since `attach` changes. Every step runs
/// on the bridge's own serial thread ("mic-listener"), callbacks included, in the order asked.
/// Any thread; serialises internally. Owned by the listener; the destructor detaches and joins.
class MicActivityBridge {
public:
    MicActivityBridge();
    ~MicActivityBridge();
    MicActivityBridge(const MicActivityBridge &) = delete;
    MicActivityBridge &operator=(const MicActivityBridge &) = delete;

    /// Set before `attach`; kept after `detach`. Called on the bridge's thread.
    void setOnChange(std::function<void(bool running)> onChange);
    /// Queues: drop any earlier watch, then watch the default source if there is a real one.
    void attach();
    /// Queues: drop the watch.
    void detach();
    /// Queues `task` behind the steps already asked for.
    void post(UniqueFunction<void()> task);
    /// Whether the default source exists, is not a monitor and is being recorded from now.
    /// Every failure reads as false. Any thread; blocks on the server.
    static bool currentRunning();

private:
    struct Watch;
    void install();
    void remove();
    void notifyChange();

    std::shared_ptr<Channel<UniqueFunction<void()>>> m_queue;
    Mutex m_mutex;
    std::function<void(bool)> m_onChange SAYVELO_GUARDED_BY(m_mutex);
    // Touched only on the bridge's thread.
    std::unique_ptr<Watch> m_watch;
    std::jthread m_thread;
};

} // namespace sayvelo
