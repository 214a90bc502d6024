// Reports known meeting applications as they start and quit.
#pragma once

#include "MeetingKit/RunningAppsProvider.hpp"

#include <Core/Channel.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sayvelo {

/// Recomputes the set of running meeting applications when started and whenever its provider
/// says it may have changed, and puts each difference on `events()` (started before stopped).
/// Any thread; serialises internally. Owned by its host; the destructor stops it.
class MeetingProcessDetector {
public:
    /// One meeting application: its bundle identifier and display name.
    struct MeetingApp {
        std::string bundleID;
        std::string name;

        friend bool operator==(const MeetingApp &, const MeetingApp &) = default;
    };

    /// A meeting application started or quit.
    struct Event {
        enum class Kind { Started, Stopped };

        Kind kind;
        MeetingApp app;

        static Event started(MeetingApp app) { return {Kind::Started, std::move(app)}; }
        static Event stopped(MeetingApp app) { return {Kind::Stopped, std::move(app)}; }
        friend bool operator==(const Event &, const Event &) = default;
    };

    /// The built-in meeting applications, by bundle identifier.
    static const std::vector<MeetingApp> &knownApps();
    /// The Linux process names of those of `knownApps()` that have a Linux version, each with
    /// the bundle identifier it stands for (several names may stand for one identifier).
    static const std::vector<std::pair<std::string, std::string>> &knownProcessNames();

    /// Keeps `provider`; watches `apps` (a bundle identifier named twice: the later entry
    /// wins). Starts nothing.
    MeetingProcessDetector(std::unique_ptr<RunningAppsProvider> provider,
                           std::vector<MeetingApp> apps);
    ~MeetingProcessDetector();
    MeetingProcessDetector(const MeetingProcessDetector &) = delete;
    MeetingProcessDetector &operator=(const MeetingProcessDetector &) = delete;

    /// The events, keeping the newest 8 undelivered ones; never closed.
    std::shared_ptr<Channel<Event>> events() const;
    /// Reports every watched application already running as started, then follows the
    /// provider's change notices. A second call replaces the subscription of the first.
    void start();
    /// Ends the change notices. What was found running is kept: a later `start` reports only
    /// the differences from it.
    void stop();
    /// The watched applications found running at the last reconciliation.
    std::vector<MeetingApp> activeApps() const;

private:
    struct State;
    void unsubscribe(std::vector<RunningAppsProvider::ObserverToken> tokens);

    std::shared_ptr<State> m_state;
};

} // namespace sayvelo
