// Tests of the meeting process detector, with a scripted provider and with real processes.
#include <MeetingKit/MeetingProcessDetector.hpp>
#include <MeetingKit/SystemRunningAppsProvider.hpp>

#include <Core/SystemClock.hpp>
#include <ProcessHostKit/BackgroundProcess.hpp>

#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Detector = MeetingProcessDetector;
using Event = Detector::Event;

// Reports the bundle identifiers a test says are running; `announce` plays a launch notice.
class ScriptedProvider final : public RunningAppsProvider {
public:
    // Shared between the fixture and the provider, because the detector takes ownership of the
    // provider while the test still has to change the list and read the removals. The mutex guards
    // the other fields.
    struct Script {
        std::mutex mutex;
        std::vector<std::string> running;
        std::vector<std::function<void()>> observers;
        std::vector<ObserverToken> removed;
        int queries = 0;
    };

    explicit ScriptedProvider(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    std::vector<std::string> currentMeetingBundleIDs(const std::vector<std::string> &among) override
    {
        std::lock_guard lock(m_script->mutex);
        ++m_script->queries;
        // Answers whatever runs, known or not, as a provider that ignores `among` would.
        (void)among;
        // Returns a copy made under the lock, duplicates and unknown identifiers included, so the
        // filtering is left to the detector.
        return m_script->running;
    }
    std::vector<ObserverToken> subscribe(std::function<void()> onChange) override
    {
        std::lock_guard lock(m_script->mutex);
        m_script->observers.push_back(std::move(onChange));
        // Derived from the number of observers after the push: the first subscription gets 10 and
        // 11, the second 20 and 21. `announce` and the tests rely on these numbers.
        return {m_script->observers.size() * 10, m_script->observers.size() * 10 + 1};
    }
    void unsubscribe(ObserverToken token) override
    {
        std::lock_guard lock(m_script->mutex);
        // The observer itself stays in its list: erasing it would shift the indexes from which
        // `announce` works out the tokens.
        m_script->removed.push_back(token);
    }

private:
    std::shared_ptr<Script> m_script;
};

class MeetingProcessDetectorTest : public testing::Test {
protected:
    // Changes the list silently; the detector notices at its next reading, which a test brings
    // about with `announce` or `start`.
    void run(std::vector<std::string> ids)
    {
        std::lock_guard lock(script->mutex);
        script->running = std::move(ids);
    }
    // Plays a launch or quit notice on every observer still subscribed.
    void announce()
    {
        std::vector<std::function<void()>> observers;
        {
            // Copies the observers under the lock and calls them after releasing it, since an
            // observer that asks the provider for the running list locks the same mutex.
            std::lock_guard lock(script->mutex);
            for (std::size_t i = 0; i < script->observers.size(); ++i) {
                // Rebuilds the first token of each pair `subscribe` handed out: index 0 gives 10,
                // index 1 gives 20. Giving back that one token is enough to silence the observer
                // here.
                const auto token = static_cast<RunningAppsProvider::ObserverToken>((i + 1) * 10);
                if (std::find(script->removed.begin(), script->removed.end(), token) ==
                    script->removed.end()) {
                    observers.push_back(script->observers[i]);
                }
            }
        }
        for (auto &observer : observers) {
            observer();
        }
    }
    std::vector<Event> drain()
    {
        std::vector<Event> events;
        // Takes only what is already queued and never waits, so an event has to be in the channel
        // by the time `start` or `announce` returns.
        while (auto event = detector.events()->tryReceive()) {
            events.push_back(*event);
        }
        return events;
    }

    // Must stay declared before `detector`: members are initialised in this order, and the
    // detector's provider is built from this pointer.
    std::shared_ptr<ScriptedProvider::Script> script = std::make_shared<ScriptedProvider::Script>();
    Detector detector{std::make_unique<ScriptedProvider>(script), Detector::knownApps()};
};

const Detector::MeetingApp kZoom{"us.zoom.xos", "Zoom"};
const Detector::MeetingApp kTeams2{"com.microsoft.teams2", "Microsoft Teams"};
// Shares its display name with `kTeams2`, so the bundle identifier is what tells the two apart in
// the expected events.
const Detector::MeetingApp kTeams{"com.microsoft.teams", "Microsoft Teams"};

TEST_F(MeetingProcessDetectorTest, StartReportsWhatAlreadyRuns)
{
    run({"us.zoom.xos"});
    detector.start();
    EXPECT_EQ(drain(), std::vector<Event>{Event::started(kZoom)});
}

TEST_F(MeetingProcessDetectorTest, ChangesAreReportedStartedBeforeStopped)
{
    detector.start();
    EXPECT_TRUE(drain().empty());

    run({"com.microsoft.teams2", "com.microsoft.teams"});
    announce();
    auto both = drain();
    // Leaves the order of two starts found in one reading open. Sorted by identifier,
    // "com.microsoft.teams" precedes "com.microsoft.teams2", being its prefix.
    std::sort(both.begin(), both.end(),
              [](const Event &a, const Event &b) { return a.app.bundleID < b.app.bundleID; });
    EXPECT_EQ(both, (std::vector<Event>{Event::started(kTeams), Event::started(kTeams2)}));

    // A second instance, an unknown application, and a launch and quit between two readings.
    run({"com.microsoft.teams2", "com.microsoft.teams", "com.microsoft.teams",
         "org.example.editor"});
    announce();
    EXPECT_TRUE(drain().empty());

    run({"us.zoom.xos", "com.microsoft.teams"});
    announce();
    // One application came, one went and one stayed. This list is compared unsorted, so the start
    // has to come before the stop.
    EXPECT_EQ(drain(), (std::vector<Event>{Event::started(kZoom), Event::stopped(kTeams2)}));
}

TEST_F(MeetingProcessDetectorTest, StopEndsNoticesAndRestartReportsOnlyDifferences)
{
    run({"us.zoom.xos"});
    detector.start();
    // Discards the start of Zoom, so the later checks see only what happens after the stop.
    drain();
    detector.stop();
    EXPECT_EQ(script->removed, (std::vector<RunningAppsProvider::ObserverToken>{10, 11}));

    run({"us.zoom.xos", "com.hnc.Discord"});
    // Token 10 is among the removed ones by now, so no observer is called and the silence comes
    // from the unsubscribing.
    announce();
    EXPECT_TRUE(drain().empty());

    detector.start();
    // Zoom was reported before the stop and still runs, so only Discord is new: what the detector
    // knew as running outlives `stop`.
    EXPECT_EQ(drain(), std::vector<Event>{Event::started({"com.hnc.Discord", "Discord"})});
}

TEST_F(MeetingProcessDetectorTest, SecondStartDropsTheFirstSubscription)
{
    detector.start();
    detector.start();
    // The second start gives back the first pair and leaves 20 and 21 subscribed, so the notice
    // below reaches one observer.
    EXPECT_EQ(script->removed, (std::vector<RunningAppsProvider::ObserverToken>{10, 11}));
    run({"us.zoom.xos"});
    announce();
    EXPECT_EQ(drain(), std::vector<Event>{Event::started(kZoom)});
}

TEST_F(MeetingProcessDetectorTest, UnknownIdentifierIsKeptButNeverReported)
{
    run({"org.example.unknown", "us.zoom.xos"});
    detector.start();
    EXPECT_EQ(drain(), std::vector<Event>{Event::started(kZoom)});
    // The unknown identifier is left out here as well, not only from the events.
    EXPECT_EQ(detector.activeApps(), std::vector<Detector::MeetingApp>{kZoom});

    // It was held as running: its quit is not reported either.
    run({"us.zoom.xos"});
    announce();
    EXPECT_TRUE(drain().empty());
}

TEST(MeetingProcessDetector, KnownAppsAndTheirLinuxProcessNames)
{
    const auto &apps = Detector::knownApps();
    // The size and both ends of the list are fixed here, so adding an application or moving the
    // first or last one means changing this test too.
    ASSERT_EQ(apps.size(), 8u);
    EXPECT_EQ(apps.front(), kZoom);
    EXPECT_EQ(apps.back(), (Detector::MeetingApp{"com.hnc.Discord", "Discord"}));
    // Every Linux name stands for a known application, and fits the kernel's 15 characters.
    for (const auto &[process, bundleID] : Detector::knownProcessNames()) {
        EXPECT_LE(process.size(), 15u) << process;
        // A name mapped to an identifier outside the known applications would be found running yet
        // never reported.
        EXPECT_TRUE(std::any_of(apps.begin(), apps.end(), [&](const auto &app) {
            return app.bundleID == bundleID;
        })) << bundleID;
    }
}

// A real program running under the name "zoom" is found by polling, and its end too.
TEST(SystemRunningAppsProvider, ProgramNamedLikeAMeetingAppIsReportedStartedAndStopped)
{
    test::TempDir dir;
    const auto zoom = dir.file("zoom");
    // Linux names a process after the file it was started from, so the copy shows up as "zoom"
    // while behaving as `sleep`.
    std::filesystem::copy_file("/bin/sleep", zoom);
    std::filesystem::permissions(zoom, std::filesystem::perms::owner_all);

    SystemClock clock;
    // Polling every 100 ms leaves many readings within each 10 s wait below.
    Detector detector(std::make_unique<SystemRunningAppsProvider>(
                          clock, Detector::knownProcessNames(), std::chrono::milliseconds(100)),
                      Detector::knownApps());
    detector.start();
    auto events = detector.events();
    // Needs a machine where no program with a known name runs yet, since `start` would report it
    // at once.
    EXPECT_EQ(events->tryReceive(), std::nullopt);

    // Sleeps for 60 seconds, longer than both 10 s waits together, so the program does not end by
    // itself before it is stopped.
    auto program = BackgroundProcess::launch(zoom, {"60"});
    EXPECT_EQ(events->receiveFor(10s), Event::started(kZoom));
    EXPECT_EQ(detector.activeApps(), std::vector<Detector::MeetingApp>{kZoom});

    program->stop(0ms);
    EXPECT_EQ(events->receiveFor(10s), Event::stopped(kZoom));
    EXPECT_TRUE(detector.activeApps().empty());
    detector.stop();
}

} // namespace
} // namespace sayvelo
