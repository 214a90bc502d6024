// Tests of the meeting detection engine: routing, the dictation gate and the pumps.
#include <MeetingKit/MeetingDetectionEngine.hpp>

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>

#include <TestSupport/ScopedEnv.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Engine = MeetingDetectionEngine;
using App = MeetingProcessDetector::MeetingApp;
using ProcessEvent = MeetingProcessDetector::Event;
using MicEvent = MicActivityListener::Event;

const App kZoom{"us.zoom.xos", "Zoom"};
const App kTeams{"com.microsoft.teams", "Microsoft Teams"};

enum class Op { Started, Stopped, MicActive, MicInactive, Dictating, NotDictating, Advance };

// What arg means depends on op; the microphone and dictation steps leave it empty.
struct Step {
    Op op;
    // The application of Started/Stopped, or the seconds of Advance.
    std::string arg = {};
};

// A notification as the table writes it: "zoom", "teams" or "mic", with its second of emission.
struct Emitted {
    std::string what;
    // Compared without tolerance. The expected times are whole seconds, which a double holds
    // exactly.
    double at;
    friend bool operator==(const Emitted &, const Emitted &) = default;
};

// GoogleTest finds this through the argument's namespace, so a failed comparison prints entries
// such as "zoom@7" instead of raw bytes.
void PrintTo(const Emitted &e, std::ostream *os)
{
    *os << e.what << "@" << e.at;
}

struct Scenario {
    const char *name;
    std::chrono::seconds cooldown;
    std::vector<Step> steps;
    std::vector<Emitted> emitted;
};

Step started(const std::string &app)
{
    return {Op::Started, app};
}
Step stopped(const std::string &app)
{
    return {Op::Stopped, app};
}
// to_string keeps six decimals, so 1.999 travels as "1.999000" and steps finer than a microsecond
// would be lost.
Step advance(double seconds)
{
    return {Op::Advance, std::to_string(seconds)};
}
const Step micOn{Op::MicActive};
const Step micOff{Op::MicInactive};
const Step dictating{Op::Dictating};
const Step notDictating{Op::NotDictating};

// Any name other than "zoom" yields Teams, so a misspelt name in the table would go unnoticed
// here.
const App &appNamed(const std::string &name)
{
    return name == "zoom" ? kZoom : kTeams;
}

std::string nameOf(const Engine::Reason &reason)
{
    if (reason.kind() == Engine::Reason::Kind::Microphone) {
        return "mic";
    }
    // An application outside the two constants becomes "?", which matches no expected entry and so
    // fails the scenario.
    return reason.app() == kZoom ? "zoom" : reason.app() == kTeams ? "teams" : "?";
}

// The times are sums of the advances. In the held-back case dictation ends at 5s and the 2s
// cooldown gives 7s. Where dictation resumes at 1s, the wait ending at 2s releases nothing; the
// next one starts at 7s and releases at 9s. With false, true, false inside one cooldown, the wait
// begun at 0s is not restarted at 1s, so the release comes at 2s and not at 3s.
const Scenario kScenarios[] = {
    {"RepeatOfTheActiveAppIsSilentAnotherAppTakesOver",
     1s,
     {started("zoom"), started("zoom"), started("teams"), started("teams")},
     {{"zoom", 0}, {"teams", 0}}},
    {"StoppingTheActiveAppLetsItBeReportedAgain",
     1s,
     {started("zoom"), stopped("teams"), started("zoom"), stopped("zoom"), started("zoom")},
     {{"zoom", 0}, {"zoom", 0}}},
    {"MicrophoneIsReportedOncePerUse",
     1s,
     {micOn, micOn, micOff, micOn},
     {{"mic", 0}, {"mic", 0}}},
    {"MicrophoneAddsNothingWhileAnAppIsTheMeeting",
     1s,
     {started("zoom"), micOn, micOff, started("zoom"), micOn},
     {{"zoom", 0}}},
    {"AnAppReplacesTheMicrophoneMeeting",
     1s,
     {micOn, started("zoom"), micOff, started("zoom")},
     {{"mic", 0}, {"zoom", 0}}},
    {"HeldBackWhileDictatingAndReleasedAfterTheCooldown",
     2s,
     {dictating, started("zoom"), advance(5), notDictating, advance(1.999), advance(0.001)},
     {{"zoom", 7}}},
    {"OnlyTheNewestHeldBackReasonIsReleased",
     2s,
     {dictating, started("zoom"), micOn, started("teams"), notDictating, advance(2)},
     {{"teams", 2}}},
    {"ReasonEqualToTheActiveMeetingIsDroppedNotHeld",
     2s,
     {started("zoom"), dictating, started("zoom"), notDictating, advance(10)},
     {{"zoom", 0}}},
    {"StillDictatingWhenTheWaitEndsKeepsItPendingForTheNextWait",
     2s,
     {dictating, started("zoom"), notDictating, advance(1), dictating, advance(1), advance(5),
      notDictating, advance(1.5), advance(0.5)},
     {{"zoom", 9}}},
    {"FalseTrueFalseWithinOneCooldownReleasesAtTheFirstWait",
     2s,
     {dictating, started("zoom"), notDictating, advance(0.5), dictating, advance(0.5), notDictating,
      advance(1)},
     {{"zoom", 2}}},
    {"PendingAppIsReleasedEvenAfterItStopped",
     2s,
     {dictating, started("zoom"), stopped("zoom"), notDictating, advance(2)},
     {{"zoom", 2}}},
    {"ZeroCooldownReleasesWhenTheTaskRuns",
     0s,
     {dictating, micOn, notDictating, advance(0)},
     {{"mic", 0}}},
    {"DictatingWithNothingPendingChangesNothing",
     1s,
     {dictating, notDictating, advance(5), micOn},
     {{"mic", 5}}},
};

class EngineScript : public testing::TestWithParam<Scenario> {};

TEST_P(EngineScript, EmitsExactlyTheScriptedNotifications)
{
    const Scenario &scenario = GetParam();
    ManualClock clock;
    const Instant start = clock.now();
    // No streams are bound: the steps are handed to the engine directly on the test's thread, so
    // their order is fixed.
    Engine engine(scenario.cooldown, clock);
    auto notifications = engine.notifications();
    std::vector<Emitted> emitted;
    for (const Step &step : scenario.steps) {
        switch (step.op) {
        case Op::Started:
            engine.handleForTesting(ProcessEvent::started(appNamed(step.arg)));
            break;
        case Op::Stopped:
            engine.handleForTesting(ProcessEvent::stopped(appNamed(step.arg)));
            break;
        case Op::MicActive:
            engine.handleForTesting(MicEvent::Active);
            break;
        case Op::MicInactive:
            engine.handleForTesting(MicEvent::Inactive);
            break;
        case Op::Dictating:
            engine.setDictating(true);
            break;
        case Op::NotDictating:
            engine.setDictating(false);
            break;
        case Op::Advance:
            // The cast cuts the seconds to whole ticks of the clock. The drain below does not
            // wait, so whatever an advance releases must already be in the channel when the call
            // returns.
            clock.advance(std::chrono::duration_cast<Clock::Duration>(
                std::chrono::duration<double>(std::stod(step.arg))));
            break;
        }
        // Draining after every step keeps the queue short, as unread notifications beyond eight
        // push out the oldest. The time comes from detectedAt, so it does not depend on when the
        // entry is read.
        while (auto n = notifications->tryReceive()) {
            emitted.push_back(
                {nameOf(n->reason), std::chrono::duration<double>(n->detectedAt - start).count()});
        }
    }
    EXPECT_EQ(emitted, scenario.emitted);
}

// Each scenario's name becomes part of a test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Scenarios, EngineScript, testing::ValuesIn(kScenarios),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MeetingDetectionEngine, DeferringWhileDictatingIsLogged)
{
    test::ScopedEnv level("SAYVELO_LOG_LEVEL", "debug"); // read when the engine's logger is made
    LogCapture capture;
    ManualClock clock;
    Engine engine(1s, clock);
    // Has to come before the event. Otherwise the notification would go out at once and there
    // would be nothing to defer.
    engine.setDictating(true);
    engine.handleForTesting(ProcessEvent::started(kZoom));
    EXPECT_TRUE(capture.contains("deferring meeting notification — user is dictating"))
        << capture.joined();
}

TEST(MeetingDetectionEngine, UnreadNotificationsKeepTheNewestEight)
{
    ManualClock clock;
    Engine engine(1s, clock);
    for (int i = 0; i < 9; ++i) {
        // Every id is new, so each event takes over from the app before it and is reported; a
        // repeated id would be silent and leave the queue short.
        engine.handleForTesting(ProcessEvent::started({"app." + std::to_string(i), "App"}));
    }
    // Asked for only after the events were handled: they are kept even while nobody listens. Nine
    // were sent, so app.0 has been pushed out and app.1 is the oldest left.
    auto notifications = engine.notifications();
    std::vector<std::string> ids;
    while (auto n = notifications->tryReceive()) {
        ids.push_back(n->reason.app()->bundleID);
    }
    ASSERT_EQ(ids.size(), 8u);
    EXPECT_EQ(ids.front(), "app.1");
    EXPECT_EQ(ids.back(), "app.8");
}

TEST(MeetingDetectionEngine, ReasonEquality)
{
    EXPECT_EQ(Engine::Reason::microphone(), Engine::Reason::microphone());
    EXPECT_EQ(Engine::Reason::process(kZoom), Engine::Reason::process(kZoom));
    // The display name counts as well as the bundle id, so the same application under another name
    // is a different reason.
    EXPECT_NE(Engine::Reason::process(kZoom), Engine::Reason::process({kZoom.bundleID, "Other"}));
    EXPECT_NE(Engine::Reason::process(kZoom), Engine::Reason::microphone());
}

// The pumps carry both streams into the engine until stopped; the state outlives the stop.
TEST(MeetingDetectionEngine, BoundStreamsReachTheEngineUntilStop)
{
    ManualClock clock;
    Engine engine(1s, clock);
    auto processEvents = std::make_shared<Channel<ProcessEvent>>();
    auto micEvents = std::make_shared<Channel<MicEvent>>();
    engine.bind(processEvents, micEvents);
    auto notifications = engine.notifications();

    micEvents->send(MicEvent::Active);
    // The pumps deliver from their own threads, so the test waits for the result; the 10s are only
    // an upper limit.
    auto first = notifications->receiveFor(10s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reason, Engine::Reason::microphone());

    // Sent only after the microphone notification has arrived. Nothing orders the two streams
    // against each other, and if Zoom came first the microphone would add nothing and the test
    // would find one notification instead of two.
    processEvents->send(ProcessEvent::started(kZoom));
    auto second = notifications->receiveFor(10s);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->reason, Engine::Reason::process(kZoom));

    engine.stop();
    // A stopped pump reads nothing more: the event stays in its stream.
    processEvents->send(ProcessEvent::started(kTeams));
    // Holds only because stop returns after the pump has let go of the stream; a pump still
    // reading could take the event.
    EXPECT_EQ(processEvents->size(), 1u);
    EXPECT_EQ(notifications->tryReceive(), std::nullopt);

    // Binding new streams resumes with the state kept: Zoom is still the active meeting.
    auto moreProcessEvents = std::make_shared<Channel<ProcessEvent>>();
    engine.bind(moreProcessEvents, std::make_shared<Channel<MicEvent>>());
    // Both events use one stream, so Zoom is handled before Teams. Had the stop cleared the active
    // meeting, Zoom would be reported again and arrive as the third notification in place of
    // Teams.
    moreProcessEvents->send(ProcessEvent::started(kZoom));
    moreProcessEvents->send(ProcessEvent::started(kTeams));
    auto third = notifications->receiveFor(10s);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->reason, Engine::Reason::process(kTeams));
}

} // namespace
} // namespace sayvelo
