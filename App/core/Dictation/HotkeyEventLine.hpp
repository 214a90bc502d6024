// The line of hotkey events the dictation coordinator handles one at a time.
#pragma once

#include <HotkeyKit/HotkeyEvent.hpp>

#include <Core/Channel.hpp>
#include <Core/Clock.hpp>
#include <Core/Task.hpp>
#include <Core/TaskAwaiters.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace sayvelo {

class EngineResolutionAhead;
class MainQueue;

/// A hotkey event as the coordinator takes it: for the dictation hotkey with whether the
/// activation mode ("hotkey.activationMode") is "tap", read as it was taken.
struct ArrivedHotkeyEvent {
    HotkeyEvent event;
    bool tapMode = false;
    Clock::TimePoint at;
    /// For an event that finishes a batch recording: the engine, resolved meanwhile.
    std::shared_ptr<EngineResolutionAhead> resolution;

    bool isDictation() const { return event.id == HotkeyID::dictation(); }
};

/// The hotkey events in the order they came, taken one at a time as their handler is ready for
/// the next: an event made while an earlier one was being handled waits in line, and is told
/// apart from one that came when nothing was being handled. Behind a waiting press, the line can
/// tell whether that press has been let go already. Main thread only; owned by the coordinator's
/// event loop.
class HotkeyEventLine {
public:
    /// `onArrival` runs on the reader thread as each event is taken from `stream`.
    HotkeyEventLine(std::shared_ptr<Channel<HotkeyEvent>> stream, MainQueue &queue,
                    std::function<ArrivedHotkeyEvent(HotkeyEvent)> onArrival);

    struct Taken {
        ArrivedHotkeyEvent arrived;
        /// It was in line when the handling of an earlier event ended.
        bool waited = false;
    };

    /// The next event; nothing once the stream has ended.
    Task<std::optional<Taken>> next();
    /// Whether the next event of the dictation hotkey already in line behind the one taken last
    /// is a release. If it is, it leaves the line: nobody is given it.
    Task<bool> takeReleaseBehind();
    /// The handling of the event taken last has ended: whatever is in line now has waited.
    void handlingEnded();

private:
    std::shared_ptr<Channel<HotkeyEvent>> m_stream;
    ChannelReader<HotkeyEvent, ArrivedHotkeyEvent> m_reader;
    // Taken from the stream before their turn, while looking behind a press.
    std::deque<ArrivedHotkeyEvent> m_takenEarly;
    // How many of the next events were in line when the last handling ended.
    std::size_t m_waiting = 0;
};

} // namespace sayvelo
