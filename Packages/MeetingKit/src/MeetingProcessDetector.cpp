// Reconciling the running meeting applications with the last set seen.
#include "MeetingKit/MeetingProcessDetector.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/Mutex.hpp>

#include <set>

namespace sayvelo {

// Reports meeting applications as they start and stop, by comparing what the provider sees now
// with the set seen last. start makes a first comparison and subscribes; the provider's callback
// then repeats it on changes. Differences go to the event channel, and activeApps reads the same
// remembered set. The mutex guards that set and the observer tokens, and is released before a
// subscription is ended. The callback holds the state weakly.
struct MeetingProcessDetector::State {
    State(std::unique_ptr<RunningAppsProvider> p, std::vector<MeetingApp> apps)
        : log(Log::make("MeetingProcessDetector")), provider(std::move(p))
    {
        for (auto &app : apps) {
            // The key is copied before the app is moved into the map. If a bundle ID is listed
            // twice, the later entry wins.
            std::string key = app.bundleID;
            knownByBundle.insert_or_assign(std::move(key), std::move(app));
        }
        for (const auto &entry : knownByBundle) {
            watched.push_back(entry.first);
        }
    }

    void reconcile()
    {
        // Held from the query to the update, so two overlapping calls cannot report the same
        // change twice or store an older answer over a newer one.
        MutexLock lock(mutex);
        const auto found = provider->currentMeetingBundleIDs(watched);
        // A set removes duplicates, so an application the provider lists twice is reported once.
        const std::set<std::string> current(found.begin(), found.end());
        // With Zoom and Webex remembered and Webex and Discord found, Discord is reported as
        // started and then Zoom as stopped; Webex causes no event.
        for (const auto &id : current) {
            if (!running.contains(id)) {
                report(id, Event::Kind::Started);
            }
        }
        for (const auto &id : running) {
            if (!current.contains(id)) {
                report(id, Event::Kind::Stopped);
            }
        }
        // Must follow both loops, which still need the old set. If the provider throws, the old
        // set stays and the next call compares against it.
        running = current;
    }

    void report(const std::string &bundleID, Event::Kind kind)
    {
        const auto app = knownByBundle.find(bundleID);
        // An ID outside the known list produces no event, though reconcile still remembers it;
        // activeApps makes the same check for that reason.
        if (app == knownByBundle.end()) {
            return;
        }
        events->send(Event{kind, app->second});
        if (kind == Event::Kind::Started) {
            log->debug("meeting app started: {}", bundleID);
        } else {
            log->debug("meeting app stopped: {}", bundleID);
        }
    }

    const Logger log;
    // A slow reader finds only the newest eight events, so activeApps is the way to learn the full
    // current set.
    const std::shared_ptr<Channel<Event>> events =
        std::make_shared<Channel<Event>>(BufferingPolicy::keepNewest(8));
    const std::unique_ptr<RunningAppsProvider> provider;
    // Filled in the constructor and not changed afterwards, like the watched list made from its
    // keys.
    std::map<std::string, MeetingApp> knownByBundle;
    std::vector<std::string> watched;

    mutable Mutex mutex;
    std::vector<RunningAppsProvider::ObserverToken> observerTokens SAYVELO_GUARDED_BY(mutex);
    std::set<std::string> running SAYVELO_GUARDED_BY(mutex);
};

// The list is built on the first call and shared from then on, so the reference stays valid for
// the life of the program. Two bundle IDs may share a display name; events are matched by ID, not
// by name.
const std::vector<MeetingProcessDetector::MeetingApp> &MeetingProcessDetector::knownApps()
{
    static const std::vector<MeetingApp> apps{
        {"us.zoom.xos", "Zoom"},
        {"com.microsoft.teams2", "Microsoft Teams"},
        {"com.microsoft.teams", "Microsoft Teams"},
        {"com.webex.meetingmanager", "Webex"},
        {"com.cisco.webexmeetingsapp", "Webex"},
        {"com.apple.FaceTime", "FaceTime"},
        {"com.google.Meet", "Google Meet"},
        {"com.hnc.Discord", "Discord"},
    };
    return apps;
}

// Maps a process name to a bundle ID from knownApps. Several names may lead to one ID, as both
// spellings of Discord do. "CiscoCollabHost" has exactly 15 characters and so just fits the
// kernel's limit.
const std::vector<std::pair<std::string, std::string>> &MeetingProcessDetector::knownProcessNames()
{
    // Only products with a Linux desktop client: the new Teams, FaceTime and Google Meet run in
    // a browser here and cannot be told apart by process. A name longer than 15 characters
    // matches through the executable's file name, since the kernel cuts process names there.
    static const std::vector<std::pair<std::string, std::string>> names{
        {"zoom", "us.zoom.xos"},
        {"teams", "com.microsoft.teams"},
        {"CiscoCollabHost", "com.cisco.webexmeetingsapp"},
        {"Discord", "com.hnc.Discord"},
        {"discord", "com.hnc.Discord"},
    };
    return names;
}

MeetingProcessDetector::MeetingProcessDetector(std::unique_ptr<RunningAppsProvider> provider,
                                               std::vector<MeetingApp> apps)
    : m_state(std::make_shared<State>(std::move(provider), std::move(apps)))
{
    SAYVELO_ASSERT(m_state->provider && "the detector needs a provider");
}

MeetingProcessDetector::~MeetingProcessDetector()
{
    // Ends the subscriptions while the provider, which the state owns, still exists.
    stop();
}

std::shared_ptr<Channel<MeetingProcessDetector::Event>> MeetingProcessDetector::events() const
{
    return m_state->events;
}

void MeetingProcessDetector::start()
{
    // Applications already running are reported as started here, without waiting for a change.
    m_state->reconcile();
    // The provider keeps the callback and the state owns the provider, so a strong reference would
    // form a cycle and neither would be freed.
    std::weak_ptr<State> weak = m_state;
    auto tokens = m_state->provider->subscribe([weak] {
        if (auto state = weak.lock()) {
            state->reconcile();
        }
    });
    std::vector<RunningAppsProvider::ObserverToken> previous;
    {
        MutexLock lock(m_state->mutex);
        // The old tokens are taken out under the lock and ended after it, so calling start twice
        // leaves one set of observers.
        previous = std::exchange(m_state->observerTokens, std::move(tokens));
    }
    // Observers of an earlier start would only repeat the same reconciliations; dropping them
    // keeps them from outliving every handle that could end them.
    unsubscribe(std::move(previous));
}

// The remembered set is kept and the channel stays open, so a later start reports only what
// changed in between. A second stop finds no tokens and does nothing.
void MeetingProcessDetector::stop()
{
    std::vector<RunningAppsProvider::ObserverToken> tokens;
    {
        MutexLock lock(m_state->mutex);
        tokens = std::exchange(m_state->observerTokens, {});
    }
    unsubscribe(std::move(tokens));
}

void MeetingProcessDetector::unsubscribe(std::vector<RunningAppsProvider::ObserverToken> tokens)
{
    // Without the lock: ending a subscription waits for a callback in progress, which needs it.
    for (const auto token : tokens) {
        m_state->provider->unsubscribe(token);
    }
}

// Returns copies taken under the lock, ordered by bundle ID because the remembered set is sorted.
std::vector<MeetingProcessDetector::MeetingApp> MeetingProcessDetector::activeApps() const
{
    MutexLock lock(m_state->mutex);
    std::vector<MeetingApp> apps;
    for (const auto &id : m_state->running) {
        if (const auto app = m_state->knownByBundle.find(id); app != m_state->knownByBundle.end()) {
            apps.push_back(app->second);
        }
    }
    return apps;
}

} // namespace sayvelo
