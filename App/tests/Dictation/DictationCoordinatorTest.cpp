// The coordinator's state machine: which event does what in which state, the hotkey, the levels.
#include "DictationHarness.hpp"

#include <AudioKit/AudioError.hpp>
#include <TranscriptionKit/StreamingUpdate.hpp>

#include <Core/Log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::DictationHarness;

// The values index the list of names below, so both must keep the same order. `ErrorStreaming` is
// the error state with a streaming session still alive behind it, which the state alone does not
// show.
enum class Phase {
    Idle,
    Error,
    ErrorStreaming,
    WarmingUp,
    Recording,
    Streaming,
    Transcribing,
    Pasting
};
// The order is also that of the columns in the action table, which casts the column number to this
// type. Push and tap are separate sources because the mode decides what the same key does.
enum class Source { PressPush, PressTap, ReleasePush, ReleaseTap, Menu };
enum class Action { Start, Finish, Cancel, Ignore };

const char *name(Phase phase)
{
    constexpr const char *names[] = {"idle",      "error",     "error with a session", "warmingUp",
                                     "recording", "streaming", "transcribing",         "pasting"};
    return names[static_cast<int>(phase)];
}
const char *name(Source source)
{
    constexpr const char *names[] = {"press (push)", "press (tap)", "release (push)",
                                     "release (tap)", "menu toggle"};
    return names[static_cast<int>(source)];
}

/// Brings a fresh coordinator into `phase`, every state reached the way a user reaches it.
void enter(DictationHarness &h, Phase phase)
{
    // The streaming key and sessions are supplied for all phases, but they come into use only
    // where streaming is switched on below. Two sessions are needed because a press after a
    // streaming error begins a second dictation while the first session is still there. The
    // assertions here end this function alone, so the caller has to look for a fatal failure
    // itself.
    h.set(SettingKeys::deepgramAPIKey(), std::string("dg-key"));
    h.engines.streaming = {std::make_shared<test::ScriptedStreamingTranscriber>(),
                           std::make_shared<test::ScriptedStreamingTranscriber>()};
    h.start();
    switch (phase) {
    case Phase::Idle:
        break;
    case Phase::Error:
        // The error stays set, so a start expected after this phase is an attempt that fails
        // again; the recorder counts it all the same.
        h.recorder.startError = std::make_exception_ptr(AudioError::noInputDevice());
        h.toggle();
        ASSERT_TRUE(h.stateIs(DictationState::error("No microphone found.")));
        break;
    case Phase::WarmingUp:
        // Without a first buffer the warm-up can't end, which holds the coordinator in this state
        // for as long as the test needs.
        h.recorder.holdFirstBuffer = true;
        h.toggle();
        ASSERT_TRUE(
            h.until([&] { return h.recorder.count(&test::FakeRecorder::firstBufferWaits) == 1; }));
        ASSERT_EQ(h.coordinator->state(), DictationState::warmingUp());
        break;
    case Phase::Recording:
        h.beginRecording();
        break;
    case Phase::Streaming:
    case Phase::ErrorStreaming:
        // Set after the start, which is early enough because the streaming choice is read when a
        // dictation begins.
        h.set(SettingKeys::streamingEnabled(), true);
        h.toggle();
        ASSERT_TRUE(h.passWarmUp(1));
        ASSERT_TRUE(h.stateIs(DictationState::streaming("")));
        // An error sent by the session changes the state but does not end the session.
        if (phase == Phase::ErrorStreaming) {
            h.engines.streaming.front()->push(
                StreamingUpdate::error(TranscriptionError::networkError("reset")));
            ASSERT_TRUE(h.stateIs(DictationState::error("Network error: reset")));
        }
        break;
    case Phase::Transcribing:
        h.beginRecording();
        h.recorder.buffer = test::tone(1.0);
        // The gate is closed before the toggle, so the upload can't get through before the state
        // is checked.
        h.engines.transcriber->gate.close();
        h.toggle();
        ASSERT_TRUE(h.until([&] { return h.engines.transcriber->gate.waiters() == 1; }));
        ASSERT_EQ(h.coordinator->state(), DictationState::transcribing());
        break;
    case Phase::Pasting:
        h.beginRecording();
        h.recorder.buffer = test::tone(1.0);
        // Here the engine answers and it is the paste that is held, so the text already exists
        // when the event arrives.
        h.paster.gate.close();
        h.toggle();
        ASSERT_TRUE(h.until([&] { return h.paster.gate.waiters() == 1; }));
        ASSERT_EQ(h.coordinator->state(), DictationState::pasting());
        break;
    }
}

// Tries all 8 phases with all 5 sources, 40 cases in all, each in a new harness. It notes the
// counts before the event and then looks for the one effect the table names, or for none.
TEST(DictationCoordinator, EachEventActsAsTheStateAndModeSay)
{
    constexpr Action S = Action::Start, F = Action::Finish, C = Action::Cancel, I = Action::Ignore;
    struct Row {
        Phase phase;
        // press push, press tap, release push, release tap, menu toggle
        Action actions[5];
    };
    // Two rows need care. After a streaming error a press in push mode starts afresh, while in tap
    // mode it finishes the old session. While transcribing a press cancels, because `enter`
    // finished the recording through the menu and the hotkey loop is free; had the hotkey finished
    // it, the press would wait, as a later test shows. While pasting only the menu still cancels.
    const Row rows[] = {
        {Phase::Idle, {S, S, I, I, S}},
        {Phase::Error, {S, S, I, I, S}},
        // After an error update the session still runs; the finishing event ends it.
        {Phase::ErrorStreaming, {S, F, F, I, F}},
        {Phase::WarmingUp, {I, F, F, I, F}},
        {Phase::Recording, {I, F, F, I, F}},
        {Phase::Streaming, {I, F, F, I, F}},
        {Phase::Transcribing, {C, C, I, I, C}},
        {Phase::Pasting, {I, I, I, I, C}},
    };
    for (const auto &row : rows) {
        for (int column = 0; column < 5; ++column) {
            const auto source = static_cast<Source>(column);
            const auto expected = row.actions[column];
            SCOPED_TRACE(std::string(name(row.phase)) + ", " + name(source));
            DictationHarness h;
            // The menu column runs in push mode; the mode has to be set before `enter`, which may
            // begin a dictation.
            const bool tapMode = source == Source::PressTap || source == Source::ReleaseTap;
            h.set(SettingKeys::activationMode(), std::string(tapMode ? "tap" : "push"));
            enter(h, row.phase);
            // A failed assertion in `enter` does not stop this test by itself. Going on from the
            // wrong phase would report errors that have nothing to do with the row.
            if (HasFatalFailure()) {
                return;
            }
            const auto session = h.engines.streaming.front();
            const auto stateBefore = h.coordinator->state();
            // `enter` has already used the recorder in most phases, so what the event does is
            // measured as a difference from these counts.
            const int starts = h.recorder.count(&test::FakeRecorder::starts);
            const int stops = h.recorder.count(&test::FakeRecorder::stops);
            const int cancels = h.recorder.count(&test::FakeRecorder::cancels);
            const auto sessionCalls = session->calls().size();

            switch (source) {
            case Source::PressPush:
            case Source::PressTap:
                h.press();
                break;
            case Source::ReleasePush:
            case Source::ReleaseTap:
                h.release();
                break;
            case Source::Menu:
                h.toggle();
                break;
            }

            const bool streamingSession =
                row.phase == Phase::Streaming || row.phase == Phase::ErrorStreaming;
            switch (expected) {
            case Action::Start:
                EXPECT_TRUE(h.until(
                    [&] { return h.recorder.count(&test::FakeRecorder::starts) == starts + 1; }));
                break;
            case Action::Finish:
                // A streaming dictation is finished through its session and a batch one by
                // stopping the recorder, so each is recognised by a different call.
                if (streamingSession) {
                    EXPECT_TRUE(h.until([&] { return session->calls().size() > sessionCalls; }));
                    EXPECT_EQ(session->calls().back(), "finish");
                } else {
                    EXPECT_TRUE(h.until(
                        [&] { return h.recorder.count(&test::FakeRecorder::stops) == stops + 1; }));
                }
                break;
            case Action::Cancel:
                // The count and the state are awaited together, as one may change before the
                // other.
                EXPECT_TRUE(h.until([&] {
                    return h.recorder.count(&test::FakeRecorder::cancels) == cancels + 1 &&
                           h.coordinator->state() == DictationState::idle();
                }));
                break;
            case Action::Ignore:
                // Guards the table itself: no menu column may say Ignore.
                if (source == Source::Menu) {
                    FAIL() << "the menu toggle always acts";
                }
                // The event must have been read before its lack of effect can be checked;
                // otherwise the counts would be unchanged simply because nothing had happened yet.
                ASSERT_TRUE(h.drainEvents());
                EXPECT_EQ(h.coordinator->state(), stateBefore);
                EXPECT_EQ(h.recorder.count(&test::FakeRecorder::starts), starts);
                EXPECT_EQ(h.recorder.count(&test::FakeRecorder::stops), stops);
                EXPECT_EQ(h.recorder.count(&test::FakeRecorder::cancels), cancels);
                EXPECT_EQ(session->calls().size(), sessionCalls);
                break;
            }
        }
    }
}

// Only exactly "tap" is tap mode: a release finishes a recording under every other value.
TEST(DictationCoordinator, EveryModeButExactlyTapIsPush)
{
    // "Tap" shows that case matters, and the empty and the unknown value that push is what remains
    // when the setting makes no sense.
    for (const std::string mode : {"push", "Tap", "", "toggle"}) {
        SCOPED_TRACE("mode \"" + mode + "\"");
        DictationHarness h;
        h.set(SettingKeys::activationMode(), mode);
        h.start();
        h.beginRecording();
        h.release();
        EXPECT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::stops) == 1; }));
    }
    // The counterpart: under exactly "tap" the same release leaves the recording running.
    DictationHarness h;
    h.set(SettingKeys::activationMode(), std::string("tap"));
    h.start();
    h.beginRecording();
    h.release();
    ASSERT_TRUE(h.drainEvents());
    EXPECT_EQ(h.coordinator->state(), DictationState::recording());
}

TEST(DictationCoordinator, EventsOfOtherHotkeysAreIgnoredWithoutReadingSettings)
{
    DictationHarness h;
    h.start();
    // Start-up has read settings of its own, so the list is emptied first. That it stays empty
    // shows that the hotkey's id is checked before even the activation mode is looked up.
    h.reads.clear();
    h.press(HotkeyID::agent());
    h.release(HotkeyID::agent());
    ASSERT_TRUE(h.drainEvents());
    EXPECT_EQ(h.coordinator->state(), DictationState::idle());
    EXPECT_EQ(h.recorder.count(&test::FakeRecorder::starts), 0);
    EXPECT_TRUE(h.reads.names().empty());
}

// Settings are read when needed and in this order: the hotkey, then the engine at start; the
// mode, then the streaming choice at a press, and the batch engine's settings while the user
// speaks, to open its connection; at the release the mode, then the engine's settings once more
// (a change made while recording counts), the dictionary and the clean-up switch.
TEST(DictationCoordinator, ReadsSettingsLazilyInOrder)
{
    using Names = std::vector<std::string>;
    // Takes the first list by value and appends to that copy, so `engine` can be used again for
    // each expectation.
    const auto then = [](Names first, const Names &second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // One choice of the batch engine reads these five settings in this order, ending with the key
    // of the provider it settled on.
    const Names engine{"cloud.enabled", "cloud.deviceAPIKey", "transcription.mode",
                       "transcription.provider", "openai.apiKey"};
    DictationHarness h;
    h.start();
    EXPECT_EQ(h.reads.names(), then({"hotkey.dictation"}, engine));
    h.reads.clear();
    h.recorder.buffer = test::tone(1.0);
    h.press();
    ASSERT_TRUE(h.passWarmUp(1));
    ASSERT_TRUE(h.stateIs(DictationState::recording()));
    // Nine reads: the mode, the three about streaming, then the five of the engine.
    const Names atPress = then({"hotkey.activationMode", "transcription.streamingEnabled",
                                "transcription.streamingProvider", "deepgram.apiKey"},
                               engine);
    // The engine's settings are read beside the recording, so they may come after the state has
    // changed. Waiting for at least nine lets a tenth, unwanted read show up in the comparison
    // instead of in a time-out.
    ASSERT_TRUE(h.until([&] { return h.reads.names().size() >= atPress.size(); }));
    EXPECT_EQ(h.reads.names(), atPress);
    // The engine opens its connection once the choice is made.
    ASSERT_TRUE(h.until([&] { return h.engines.transcriber->openPreparations() == 1; }));
    h.reads.clear();
    // With no setting written since the press, the choice stands: the release reads neither the
    // engine's settings nor the keyring again.
    h.release();
    ASSERT_TRUE(h.until([&] { return h.records().size() == 1; }));
    EXPECT_EQ(h.reads.names(),
              then({"hotkey.activationMode"},
                   {"transcription.customDictionary", "reasoning.postProcessingEnabled"}));
}

// A second `start` must do nothing: the backend is started once and the hotkey setting is read
// once.
TEST(DictationCoordinator, StartingTwiceStartsTheLoopsOnce)
{
    DictationHarness h;
    h.start();
    h.start();
    EXPECT_EQ(h.hotkeyBackend->starts, 1);
    const auto names = h.reads.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "hotkey.dictation"), 1);
    // One reader: each press is handled once.
    h.press();
    EXPECT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::starts) == 1; }));
    ASSERT_TRUE(h.passWarmUp(1));
    // Draining gives a second reader, if there were one, the time to act on the press before the
    // starts are counted again.
    ASSERT_TRUE(h.drainEvents());
    EXPECT_EQ(h.recorder.count(&test::FakeRecorder::starts), 1);
}

TEST(DictationCoordinator, LevelHistoryKeepsTheNewestSixteen)
{
    DictationHarness h;
    h.start();
    // Sends 0, -1 and so on down to -19. Of these 20 levels the oldest four, 0 to -3, are pushed
    // out, so the sixteen kept run from -4 to -19.
    for (int i = 0; i < 20; ++i) {
        h.recorder.rmsStream()->send(static_cast<float>(-i));
    }
    ASSERT_TRUE(h.until([&] {
        // The history is empty until the first level arrives, and `back()` may not be called on an
        // empty container, so that is asked first.
        return !h.coordinator->rmsHistory().empty() && h.coordinator->rmsHistory().back() == -19.0F;
    }));
    const auto &history = h.coordinator->rmsHistory();
    ASSERT_EQ(history.size(), DictationCoordinator::kRmsHistoryLimit);
    EXPECT_EQ(history.front(), -4.0F);
}

TEST(DictationCoordinator, UnparsableHotkeySettingRegistersRightAlt)
{
    DictationHarness h;
    h.set(SettingKeys::dictationHotkey(), std::string("Hyper+Banana"));
    h.start();
    // The default is used for the registration alone: the setting keeps the text the user wrote,
    // and the state shows no error.
    EXPECT_EQ(h.hotkeys.registeredSpec(HotkeyID::dictation()), HotkeySpec::defaultDictation());
    EXPECT_EQ(h.settings.get(SettingKeys::dictationHotkey()), "Hyper+Banana");
    EXPECT_EQ(h.coordinator->state(), DictationState::idle());
}

TEST(DictationCoordinator, RefusedHotkeyKeepsTheOldOneAndReportsTheError)
{
    DictationHarness h;
    h.start();
    // The refusal counts for one registration: further down, the same backend type refuses at the
    // start and accepts the next hotkey.
    h.hotkeyBackend->refuseNext = HotkeyError::comboAlreadyTaken("ctrl+opt+space");
    auto &apply = h.run(h.coordinator->applyHotkey("ctrl+opt+space"));
    ASSERT_TRUE(h.until([&] { return apply.isDone(); }));
    // The refusal reaches the caller through the task's result. As the old hotkey still works, the
    // coordinator's state stays idle.
    EXPECT_THROW(apply.result(), HotkeyError);
    EXPECT_EQ(h.hotkeys.registeredSpec(HotkeyID::dictation()), HotkeySpec::defaultDictation());
    EXPECT_EQ(h.coordinator->state(), DictationState::idle());

    // At start the same refusal becomes the error state; a later success clears it.
    DictationHarness failing;
    failing.hotkeyBackend->refuseNext = HotkeyError::registrationFailed("no display");
    failing.start();
    EXPECT_EQ(failing.coordinator->state(), DictationState::error("Hotkey setup failed"));
    // A hotkey error is no failed dictation, so no panel is shown for it.
    EXPECT_FALSE(failing.overlay.isVisible());
    failing.complete(failing.coordinator->applyHotkey("RightCommand"));
    EXPECT_EQ(failing.coordinator->state(), DictationState::idle());
}

// A sound stream that dies during the recording fails the dictation, batch or streaming: its
// reason stays on the panel, nothing of it runs on, and the next press clears it and begins.
TEST(DictationCoordinator, DeadSoundStreamFailsTheDictationUntilTheNextPress)
{
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "batch");
        DictationHarness h;
        const auto session = std::make_shared<test::ScriptedStreamingTranscriber>();
        // The second session is for the press at the end of the test, which begins a new dictation
        // with streaming still on.
        h.engines.streaming = {session, std::make_shared<test::ScriptedStreamingTranscriber>()};
        h.set(SettingKeys::deepgramAPIKey(), std::string("dg-key"));
        h.set(SettingKeys::streamingEnabled(), streaming);
        h.start();
        h.press();
        ASSERT_TRUE(h.passWarmUp(1));
        if (streaming) {
            // Gives the session a final text before the failure, so the test can show that even
            // words already recognised are neither pasted nor stored.
            session->push(StreamingUpdate::final("lost words"));
            ASSERT_TRUE(h.stateIs(DictationState::streaming("lost words")));
        } else {
            ASSERT_TRUE(h.stateIs(DictationState::recording()));
        }

        LogCapture capture;
        // The failure comes to light when the release stops the recorder.
        h.recorder.stopError =
            std::make_exception_ptr(AudioError::recordingFailed("Connection terminated"));
        h.release();
        ASSERT_TRUE(h.stateIs(DictationState::error("Recording stopped: Connection terminated")))
            << h.coordinator->state().description();
        EXPECT_TRUE(h.overlay.isVisible());
        EXPECT_FALSE(h.recorder.recording());
        EXPECT_TRUE(capture.contains("pipeline.failed error=Recording stopped: Connection "
                                     "terminated type=sayvelo::AudioError"))
            << capture.joined();
        if (streaming) {
            // The session is cancelled and stops being read: its last words reach nothing.
            EXPECT_TRUE(h.until([&] { return !session->updatesRead(); }));
            // The session had already been asked to finish when the failure showed, so a cancel
            // has to follow to end it.
            EXPECT_EQ(session->calls(), (std::vector<std::string>{"open", "finish", "cancel"}));
        }
        EXPECT_TRUE(h.paster.texts().empty());
        EXPECT_TRUE(h.records().empty());

        // Counted before the press, so that exactly one hide, for the old error, and one show, for
        // the new recording, can be told apart from what went before.
        const int hides = h.overlay.hideCount();
        const int shows = h.overlay.showCount();
        h.press();
        ASSERT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::starts) == 2; }));
        EXPECT_EQ(h.coordinator->state(), DictationState::warmingUp());
        EXPECT_EQ(h.overlay.hideCount(), hides + 1);
        EXPECT_EQ(h.overlay.showCount(), shows + 1);
    }
}

// A registration that clears a dictation's error takes the panel showing it down as well, as a
// press would: the panel never stays up empty.
TEST(DictationCoordinator, RegistrationThatClearsAFailedDictationTakesItsPanelDown)
{
    DictationHarness h;
    h.start();
    h.press();
    ASSERT_TRUE(h.passWarmUp(1));
    h.recorder.stopError =
        std::make_exception_ptr(AudioError::recordingFailed("Connection terminated"));
    h.release();
    ASSERT_TRUE(h.stateIs(DictationState::error("Recording stopped: Connection terminated")));
    ASSERT_TRUE(h.overlay.isVisible());

    h.complete(h.coordinator->applyHotkey("RightCommand"));
    EXPECT_EQ(h.coordinator->state(), DictationState::idle());
    // Waited for, as the panel may go a little later than the state changes.
    EXPECT_TRUE(h.until([&] { return !h.overlay.isVisible(); }));
}

// The `Other` keys are events of the agent hotkey, which must not be taken for a press or release
// of this one.
enum class Key { Press, Release, OtherPress, OtherRelease };

/// Begins a batch dictation by the hotkey and finishes it by the hotkey, so the event loop waits
/// for the finish; returns with the engine holding the upload.
void holdTranscriptionFinishedByTheHotkey(DictationHarness &h, bool tapMode)
{
    // In push mode one press and its release make the whole dictation. In tap mode the first
    // release does nothing and a second press finishes; the release after it then waits behind the
    // finish with the other events.
    h.set(SettingKeys::activationMode(), std::string(tapMode ? "tap" : "push"));
    h.start();
    h.recorder.buffer = test::tone(1.0);
    h.press();
    if (tapMode) {
        h.release();
    }
    ASSERT_TRUE(h.passWarmUp(1));
    ASSERT_TRUE(h.stateIs(DictationState::recording()));
    // Closed before the finishing event is sent, so the upload can't slip through and end the
    // dictation early.
    h.engines.transcriber->gate.close();
    if (tapMode) {
        h.press();
    }
    h.release();
    ASSERT_TRUE(h.until([&] { return h.engines.transcriber->gate.waiters() == 1; }));
    ASSERT_EQ(h.coordinator->state(), DictationState::transcribing());
}

// Counts the matching lines, because `contains` can't tell one dropped press from two.
std::size_t linesContaining(const LogCapture &capture, std::string_view text)
{
    const auto lines = capture.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const auto &line) {
            return line.message.find(text) != std::string::npos;
        }));
}

// Hotkey events made while a dictation the hotkey finished is transcribing wait until it has
// ended. In push mode a press let go by then is dropped with its release, with one line, and
// nothing is recorded for it; a press still held begins the next dictation then. In tap mode the
// press begins the next dictation.
TEST(DictationCoordinator, PressMadeWhileTranscribingActsOnlyWhileItsHoldLasts)
{
    // `meanwhile` lists the keys used while the upload is held, in order; `dropped` is the number
    // of presses that had been let go by the time the finish ended.
    struct Row {
        const char *what;
        bool tapMode;
        std::vector<Key> meanwhile;
        bool nextBegins;
        std::size_t dropped;
    };
    using enum Key;
    // In the fourth row the first press is dropped with its release, which gives one line, and the
    // second is still down and begins the next dictation. The third row shows that another
    // hotkey's release does not end the hold and that its events don't stop the press from being
    // matched with its own release.
    const Row rows[] = {
        {"pressed and let go", false, {Press, Release}, false, 1},
        {"pressed and still held", false, {Press}, true, 0},
        {"another hotkey used while held",
         false,
         {Press, OtherPress, OtherRelease, Release},
         false,
         1},
        {"let go, then pressed again and held", false, {Press, Release, Press}, true, 1},
        {"tap mode", true, {Press, Release}, true, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        DictationHarness h;
        holdTranscriptionFinishedByTheHotkey(h, row.tapMode);
        if (HasFatalFailure()) {
            return;
        }
        for (const Key key : row.meanwhile) {
            switch (key) {
            case Press:
                h.press();
                break;
            case Release:
                h.release();
                break;
            case OtherPress:
                h.press(HotkeyID::agent());
                break;
            case OtherRelease:
                h.release(HotkeyID::agent());
                break;
            }
        }
        // Begins after the keys were sent but before the gate opens. The waiting events are
        // handled after that, so their lines are all caught.
        LogCapture capture;
        h.engines.transcriber->gate.open();

        if (row.nextBegins) {
            ASSERT_TRUE(
                h.until([&] { return h.recorder.count(&test::FakeRecorder::starts) == 2; }));
            // The first dictation had ended before the next one began to record.
            EXPECT_EQ(h.records().size(), 1u);
            EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"hello world"});
            // The second warm-up belongs to the press that waited, so passing it shows that this
            // press leads to a real recording.
            ASSERT_TRUE(h.passWarmUp(2));
            EXPECT_TRUE(h.stateIs(DictationState::recording()))
                << h.coordinator->state().description();
        } else {
            ASSERT_TRUE(h.until([&] { return h.records().size() == 1; }));
            // A recording begun for the press would hold the events in its warm-up.
            ASSERT_TRUE(h.drainEvents())
                << "recorder starts: " << h.recorder.count(&test::FakeRecorder::starts);
            EXPECT_EQ(h.recorder.count(&test::FakeRecorder::starts), 1);
            EXPECT_EQ(h.engines.transcriber->audio().size(), 1u);
            EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"hello world"});
            EXPECT_EQ(h.records().size(), 1u);
            EXPECT_EQ(h.coordinator->state(), DictationState::idle());
            // A dropped press is not logged as a handled event either; its one trace is the line
            // counted below.
            EXPECT_EQ(linesContaining(capture, "hotkey event pressed(dictation)"), 0u);
        }
        EXPECT_EQ(linesContaining(capture, "hotkey.pressDropped"), row.dropped) << capture.joined();
    }
}

// The press still held when the finish ends records what is said from then; its release ends
// that dictation as ever.
TEST(DictationCoordinator, PressHeldThroughTheFinishRecordsFromItsEnd)
{
    DictationHarness h;
    holdTranscriptionFinishedByTheHotkey(h, false);
    // The helper's assertions end only the helper, so a failure there must end this test here.
    ASSERT_FALSE(HasFatalFailure());
    h.press();
    h.engines.transcriber->gate.open();
    ASSERT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::starts) == 2; }));
    // The second start proves that the first dictation is over, so the new buffer and the new text
    // can't get into it.
    h.recorder.buffer = test::tone(2.0);
    h.engines.transcriber->result.text = "said later";
    ASSERT_TRUE(h.passWarmUp(2));
    ASSERT_TRUE(h.stateIs(DictationState::recording()));
    h.release();
    ASSERT_TRUE(h.until([&] { return h.records().size() == 2; }));
    const auto audio = h.engines.transcriber->audio();
    ASSERT_EQ(audio.size(), 2u);
    // The second upload is the two-second tone alone, with nothing carried over from the first
    // recording.
    EXPECT_EQ(audio[1].sampleCount(), test::tone(2.0).sampleCount());
    EXPECT_EQ(h.paster.texts(), (std::vector<std::string>{"hello world", "said later"}));
}

TEST(DictationCoordinator, ObserversHearOnlyRealChanges)
{
    DictationHarness h;
    std::vector<DictationCoordinator::Change> changes;
    h.coordinator->addObserver(
        [&](DictationCoordinator::Change change) { changes.push_back(change); });
    // False is the value already held, so this call is silent; the first true is the one real
    // change and its repetition is silent again. Diagnostics equal to those already held are not
    // announced either, which leaves a single entry.
    h.coordinator->setSuppressPaste(false);
    h.coordinator->setSuppressPaste(true);
    h.coordinator->setSuppressPaste(true);
    h.coordinator->setMicDiagnostics(MicDiagnostics{});
    EXPECT_EQ(changes, (std::vector{DictationCoordinator::Change::SuppressPaste}));
}

} // namespace
} // namespace sayvelo
