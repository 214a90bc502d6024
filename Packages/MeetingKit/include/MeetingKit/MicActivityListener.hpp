// Reports when the default microphone starts or stops being used by any program.
#pragma once

#include <Core/Channel.hpp>

#include <memory>

namespace sayvelo {

class MicActivityBridge;

/// Watches the sound server's default source (never a monitor of an output) and puts each
/// change of its "in use by some stream" state on `events()`. The source watched is the default
/// one at `start`; each change of it reads the then default source anew.
/// Any thread; serialises internally. Owned by its host; the destructor stops it.
class MicActivityListener {
public:
    enum class Event { Active, Inactive };

    MicActivityListener();
    ~MicActivityListener();
    MicActivityListener(const MicActivityListener &) = delete;
    MicActivityListener &operator=(const MicActivityListener &) = delete;

    /// The events, keeping the newest 8 undelivered ones; never closed.
    std::shared_ptr<Channel<Event>> events() const;
    /// The last state reported.
    bool isActive() const;
    /// Begins watching and reports `Active` at once when the microphone is in use already.
    /// Blocks until that first reading is done. A second call while listening does nothing.
    void start();
    /// Stops watching; the last state is kept and nothing is reported.
    void stop();

private:
    struct State;

    std::shared_ptr<State> m_state;
    std::unique_ptr<MicActivityBridge> m_bridge;
};

} // namespace sayvelo
