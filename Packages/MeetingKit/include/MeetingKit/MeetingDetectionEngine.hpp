// Turns meeting-application and microphone signals into meeting notifications.
#pragma once

#include "MeetingKit/MeetingProcessDetector.hpp"
#include "MeetingKit/MicActivityListener.hpp"

#include <Core/Channel.hpp>
#include <Core/Clock.hpp>
#include <Core/Mutex.hpp>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace sayvelo {

/// Reports a meeting once per meeting: a known application running, or the microphone going
/// into use with no meeting reported. While the user dictates, the newest reason is held back
/// and released `cooldown` after dictation ends, unless dictation is on again then.
/// Any thread; serialises internally. Owned by its host; the destructor ends its pumps. The
/// clock is borrowed and must outlive the engine and its pending waits.
class MeetingDetectionEngine {
public:
    /// Why a meeting is reported.
    class Reason {
    public:
        enum class Kind { Process, Microphone };

        static Reason process(MeetingProcessDetector::MeetingApp app)
        {
            return Reason(Kind::Process, std::move(app));
        }
        static Reason microphone() { return Reason(Kind::Microphone, std::nullopt); }

        Kind kind() const { return m_kind; }
        /// The application of a `Process` reason; none for `Microphone`.
        const std::optional<MeetingProcessDetector::MeetingApp> &app() const { return m_app; }

        friend bool operator==(const Reason &, const Reason &) = default;

    private:
        Reason(Kind kind, std::optional<MeetingProcessDetector::MeetingApp> app)
            : m_kind(kind), m_app(std::move(app))
        {
        }

        Kind m_kind;
        std::optional<MeetingProcessDetector::MeetingApp> m_app;
    };

    /// One reported meeting; `detectedAt` is when the engine reported it.
    struct Notification {
        Reason reason;
        Instant detectedAt;

        friend bool operator==(const Notification &, const Notification &) = default;
    };

    /// `clock` gives the emission times and runs the cooldown waits.
    MeetingDetectionEngine(Clock::Duration cooldown, Clock &clock);
    ~MeetingDetectionEngine();
    MeetingDetectionEngine(const MeetingDetectionEngine &) = delete;
    MeetingDetectionEngine &operator=(const MeetingDetectionEngine &) = delete;

    /// The notifications, keeping the newest 8 undelivered ones; never closed.
    std::shared_ptr<Channel<Notification>> notifications() const;

    /// Starts one pump per stream, each reading its stream until it closes or `stop` is
    /// called. Each stream must have no other reader. Pumps of an earlier call keep running
    /// until their streams close.
    void bind(std::shared_ptr<Channel<MeetingProcessDetector::Event>> processEvents,
              std::shared_ptr<Channel<MicActivityListener::Event>> micEvents);
    /// Tells whether the user dictates now. Turning it off starts the cooldown wait for a
    /// held-back reason; returns at once.
    void setDictating(bool dictating);
    /// Ends the pumps of the last `bind`; once it returns they read nothing more. The meeting
    /// state and a cooldown wait already running stay.
    void stop();

    /// Handles one event as a pump would, on the calling thread, so a test can script
    /// sequences without waiting for the pumps.
    void handleForTesting(const MeetingProcessDetector::Event &event);
    void handleForTesting(MicActivityListener::Event event);

private:
    struct State;
    struct Pump;
    void pruneFinishedPumps() SAYVELO_REQUIRES(m_pumpMutex);

    std::shared_ptr<State> m_state;
    Mutex m_pumpMutex;
    std::vector<std::unique_ptr<Pump>> m_pumpTasks SAYVELO_GUARDED_BY(m_pumpMutex);
    // Pumps of earlier binds, still reading their streams; joined once they finish.
    std::vector<std::unique_ptr<Pump>> m_retiredPumps SAYVELO_GUARDED_BY(m_pumpMutex);
};

} // namespace sayvelo
