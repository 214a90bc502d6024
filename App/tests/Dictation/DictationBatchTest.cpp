// The batch path: how each recording ends, the callbacks, the credits, the warm-up and errors.
#include "DictationHarness.hpp"

#include "Dictation/DictationCredits.hpp"
#include "Dictation/DictationErrorText.hpp"

#include <AudioKit/AudioError.hpp>
#include <HotkeyKit/HotkeyError.hpp>
#include <TextInjectionKit/TextInjectionError.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <Core/Log.hpp>
#include <Core/Uuid.hpp>

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::DictationHarness;

/// `count` samples loud enough to keep after 640 silent ones that trimming removes, and as many
/// after them unless the loud part ends the recording (then its last frame is a short one).
PCMBuffer speechOf(std::size_t count, bool trailingSilence = true)
{
    // At 16,000 samples to the second, which is what the trim test's 1.0 s for 16,000 samples
    // shows, 640 zeros are 40 ms of silence.
    std::vector<float> samples(640, 0.0F);
    // The tone is one second long and is read round and round by the modulo, so `count` may be
    // larger than the tone.
    const auto loud = test::tone(1.0).samples;
    for (std::size_t i = 0; i < count; ++i) {
        samples.push_back(loud[i % loud.size()]);
    }
    if (trailingSilence) {
        samples.resize(samples.size() + 640, 0.0F);
    }
    return PCMBuffer(std::move(samples));
}

/// Records the callbacks in the order they came.
struct CallbackLog {
    // The three handlers hold `this`, so a log must stay where it was built: a copied or moved one
    // would leave the coordinator writing into the old object. All three write to one list, which
    // is what lets a test compare the order across callbacks and not just their arguments.
    explicit CallbackLog(DictationCoordinator &coordinator)
    {
        coordinator.onCloudRequestCompleted = [this](int credits) {
            calls.push_back("credits " + std::to_string(credits));
        };
        coordinator.onTranscriptionReady = [this](const std::string &text) {
            calls.push_back("ready " + text);
        };
        coordinator.onPasteSucceeded = [this](const std::string &text) {
            calls.push_back("pasted " + text);
        };
    }
    std::vector<std::string> calls;
};

// Each row runs one dictation in a harness of its own, brings about a single condition and then
// checks four outcomes together: the final state, whether audio reached the engine, whether a
// record was stored and whether the panel is still up.
TEST(DictationBatch, EachRecordingEndsAsItShould)
{
    struct Row {
        const char *what;
        PCMBuffer audio;
        std::function<void(DictationHarness &)> arrange;
        DictationState state;
        // Tells whether the engine was handed the audio, not whether it gave a text: the HTTP 500
        // row has true here and false for `stored`.
        bool transcribed;
        bool stored;
        bool panelUp;
    };
    // With the key blank no engine can be chosen, so the dictation fails before any audio is
    // handed over.
    const auto noKey = [](DictationHarness &h) { h.set(SettingKeys::openAIAPIKey(), std::string()); };
    // The spaces and the newline around the body are there on purpose: the expected message ends
    // in "HTTP 500: upstream failed", with the padding gone.
    const auto http500 = [](DictationHarness &h) {
        h.engines.transcriber->error =
            std::make_exception_ptr(TranscriptionError::httpError(500, "  upstream failed \n"));
    };
    // The refusal comes after the text is known, so this row ends with the audio transcribed but
    // no record stored.
    const auto pasteRefused = [](DictationHarness &h) {
        h.paster.error = std::make_exception_ptr(
            TextInjectionError(TextInjectionError::Case::AccessibilityDenied));
    };
    // The error is raised when the recorder is asked to stop, so the one-second tone the row
    // supplies is never transcribed.
    const auto streamDied = [](DictationHarness &h) {
        h.recorder.stopError =
            std::make_exception_ptr(AudioError::recordingFailed("Connection terminated"));
    };
    const auto nothing = [](DictationHarness &) {};
    // The two length rows pin the limit to the trimmed length. `speechOf(1919, false)` hands over
    // 640 + 1,919 = 2,559 samples, well above 1,920, and is still dropped because 1,919 remain
    // after trimming; one loud sample more and it is sent. Dropped recordings end in idle, not in
    // an error, while a recording of nothing but silence is not trimmed away and does reach the
    // engine.
    const Row rows[] = {
        {"empty recording", PCMBuffer(), nothing, DictationState::idle(), false, false, false},
        {"silence is sent whole", PCMBuffer(std::vector<float>(8000, 0.0F)), nothing,
         DictationState::idle(), true, true, true},
        {"1,919 samples are too short", speechOf(1919, false), nothing, DictationState::idle(),
         false, false, false},
        {"1,920 samples are transcribed", speechOf(1920, false), nothing, DictationState::idle(),
         true, true, true},
        {"no engine", test::tone(1.0), noKey,
         DictationState::error("No transcription backend configured"), false, false, true},
        {"HTTP 500", test::tone(1.0), http500,
         DictationState::error("Transcription service returned HTTP 500: upstream failed"), true,
         false, true},
        {"paste refused", test::tone(1.0), pasteRefused,
         DictationState::error("Sayvelo needs Accessibility permission to paste at your cursor."),
         true, false, true},
        {"sound stream died", test::tone(1.0), streamDied,
         DictationState::error("Recording stopped: Connection terminated"), false, false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A new harness for each row keeps the counts below at 0 or 1, whatever the rows before it
        // did.
        DictationHarness h;
        h.start();
        // Arranged after the start, so the condition meets a coordinator that is already running;
        // the `noKey` row, for one, takes the key away after start-up has read the settings.
        row.arrange(h);
        auto &finishing = h.dictate(row.audio);
        ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
        EXPECT_EQ(h.coordinator->state(), row.state) << h.coordinator->state().description();
        // The fake engine notes the audio it is given even when it then fails, so this counts
        // attempts.
        EXPECT_EQ(h.engines.transcriber->audio().size(), row.transcribed ? 1u : 0u);
        EXPECT_EQ(h.records().size(), row.stored ? 1u : 0u);
        // A completed dictation keeps the panel for 600 ms and a failed one keeps it with its
        // reason; a dropped one takes it down now.
        EXPECT_EQ(h.overlay.isVisible(), row.panelUp);
    }
}

// Follows one successful dictation from the trimmed upload through the prompt and the stored
// record to the moment the panel goes away.
TEST(DictationBatch, TrimmedAudioIsSentAndTheRecordHoldsItsLength)
{
    DictationHarness h;
    // The padded entry and the empty one show how the prompt is built: entries are trimmed, blank
    // ones are left out and the rest are joined with a comma and a space.
    h.set(SettingKeys::customDictionary(), std::vector<std::string>{" Sayvelo ", "", "Drift"});
    h.start();
    // The recording is 640 + 16,000 + 640 = 17,280 samples long, or 1.08 s. The 16,000 samples
    // sent and the 1.0 s in the record therefore both come from the trimmed audio.
    auto &finishing = h.dictate(speechOf(16000));
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    const auto sent = h.engines.transcriber->audio().at(0);
    EXPECT_EQ(sent.sampleCount(), 16000u);
    EXPECT_EQ(h.engines.transcriber->options().at(0).prompt, "Sayvelo, Drift");
    const auto record = h.records().at(0);
    EXPECT_EQ(record.text, "hello world");
    EXPECT_DOUBLE_EQ(record.durationSeconds, 1.0);
    EXPECT_EQ(record.backend, "openai");
    EXPECT_EQ(record.language, "en");
    // No clean-up changed the text, so there is no separate original to keep.
    EXPECT_FALSE(record.originalText.has_value());
    // Parsing the id and writing it out in lower case must give the same string back, which proves
    // both that it is a UUID and that it is stored in lower case.
    EXPECT_EQ(record.id, Uuid::parse(record.id)->lowercaseString());
    EXPECT_EQ(h.coordinator->lastText(), "hello world");

    // The panel stays 600 ms after the end.
    h.clock.advance(599ms);
    // Moving the clock makes a timer due, but its work is done when the queue runs. Without this
    // step the check at 599 ms would pass even if the panel were taken down too early.
    h.queue.runUntilIdle();
    EXPECT_TRUE(h.overlay.isVisible());
    h.clock.advance(1ms);
    h.queue.runUntilIdle();
    EXPECT_FALSE(h.overlay.isVisible());
}

// The engine is resolved and its connection opened while the user speaks. The upload takes that
// connection only when the settings, read again at the finish, still choose the very same
// engine, key included; whatever is not used is closed.
TEST(DictationBatch, ConnectionOpenedWhileRecordingServesOnlyTheEngineStillChosen)
{
    // `whileRecording` may be null, meaning that nothing changes between the press and the finish.
    // An empty `engine` marks a row that uploads nothing, for which the choice is not checked.
    struct Row {
        const char *what;
        std::function<void(DictationHarness &)> whileRecording;
        PCMBuffer audio;
        // Holds one flag for each upload, true when it went over the connection opened during the
        // recording. An empty list therefore also states that there was no upload at all.
        std::vector<bool> overPreparedConnection;
        std::string engine;
        std::string key;
    };
    const Row rows[] = {
        {"settings unchanged", nullptr, test::tone(1.0), {true}, "openai", "sk-test"},
        {"key replaced",
         [](DictationHarness &h) { h.set(SettingKeys::openAIAPIKey(), std::string("sk-new")); },
         test::tone(1.0),
         {false},
         "openai",
         "sk-new"},
        {"provider switched",
         [](DictationHarness &h) {
             h.set(SettingKeys::groqAPIKey(), std::string("gsk-test"));
             h.set(SettingKeys::transcriptionProvider(), std::string("groq"));
         },
         test::tone(1.0),
         {false},
         "groq",
         "gsk-test"},
        {"too short to send", nullptr, test::tone(0.05), {}, "", ""},
    };
    for (const auto &row : rows) {
        // The hotkey and the menu begin and finish a dictation through different calls, so each
        // row is run both ways and must give the same result.
        for (const bool byHotkey : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (byHotkey ? ", hotkey" : ", menu"));
            DictationHarness h;
            h.start();
            h.recorder.buffer = row.audio;
            if (byHotkey) {
                h.press();
                ASSERT_TRUE(h.passWarmUp(1));
                ASSERT_TRUE(h.stateIs(DictationState::recording()));
            } else {
                h.beginRecording();
            }
            // The same fake stands for either provider, so it can count the connections and flags
            // of both; which provider was chosen is read from `choices()` further down.
            const auto &engine = *h.engines.transcriber;
            // The connection has to be open before the settings change. If they changed sooner,
            // the first choice could already see the new values, and the upload would rightly use
            // the prepared connection.
            ASSERT_TRUE(h.until([&] { return engine.openPreparations() == 1; }));
            if (row.whileRecording) {
                row.whileRecording(h);
            }
            if (byHotkey) {
                h.release();
                ASSERT_TRUE(h.drainEvents());
            } else {
                auto &finishing = h.toggle();
                ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
            }
            EXPECT_EQ(engine.prepared(), row.overPreparedConnection);
            if (!row.engine.empty()) {
                // The last choice is the one that served the upload: the one made while recording
                // if nothing changed, otherwise the one made at the finish.
                const auto used = h.engines.choices().back();
                EXPECT_EQ(used.name, row.engine);
                EXPECT_EQ(used.apiKey, row.key);
            }
            // Holds for each row, the one too short to send included: no prepared connection may
            // outlive its dictation. It is waited for because the closing need not be over when
            // the finish is.
            EXPECT_TRUE(h.until([&] { return engine.openPreparations() == 0; }));
        }
    }
}

// The log counts what a reader sees: "é" written as "e" and a combining accent is one character,
// a skin-toned emoji another.
TEST(DictationBatch, LogCountsCharactersNotBytes)
{
    DictationHarness h;
    h.start();
    // Counted as a reader would: C, a, f and the accented e are four, the space is the fifth and
    // the waving hand with its skin tone the sixth. Code points would give 8 and UTF-8 bytes 15,
    // so either mistake would show in the log line.
    h.engines.transcriber->result.text = "Cafe\u0301 \U0001F44B\U0001F3FD";
    LogCapture capture;
    auto &finishing = h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    EXPECT_TRUE(capture.contains("pipeline.transcribed chars=6 backend=openai"))
        << capture.joined();
    EXPECT_TRUE(capture.contains("pipeline.done chars=6 pasted=true")) << capture.joined();
}

// Even a length of zero costs one credit. The price can't be scaled from one pair to another: 2 s
// cost 4 credits, yet 10 s cost 15 and not 20.
TEST(DictationBatch, CreditsFollowTheFormulaExactly)
{
    const std::pair<double, int> cases[] = {{0.5, 1}, {2.0, 4}, {3.0, 5}, {10.0, 15}, {0.0, 1}};
    for (const auto &[seconds, credits] : cases) {
        EXPECT_EQ(dictationCredits(seconds), credits) << seconds << " s";
    }
}

// Only the product cloud costs credits, reported before the clean-up and the paste.
TEST(DictationBatch, ProductCloudReportsCreditsFirstAndOwnKeysReportNone)
{
    // The two runs differ in the device key alone, so the extra callback can come from nothing
    // else.
    for (const bool cloud : {true, false}) {
        SCOPED_TRACE(cloud ? "product cloud" : "own key");
        DictationHarness h;
        if (cloud) {
            h.set(SettingKeys::cloudDeviceAPIKey(), std::string("device-key"));
        }
        h.start();
        CallbackLog log(*h.coordinator);
        auto &finishing = h.dictate(test::tone(2.0));
        ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
        std::vector<std::string> expected = {"ready hello world", "pasted hello world"};
        if (cloud) {
            // Put in front because the whole list is compared in order; 4 is the price of the 2.0
            // s tone, as in the table of the formula test.
            expected.insert(expected.begin(), "credits 4");
        }
        EXPECT_EQ(log.calls, expected);
        // The backend's name is the same in both runs, so a stored record does not tell whether
        // the product cloud was used.
        EXPECT_EQ(h.records().at(0).backend, "openai");
    }
}

// With the paste suppressed the text is still announced and stored, but the paster is never called
// and the pasting state is skipped.
TEST(DictationBatch, SuppressedPasteStoresWithoutPasting)
{
    DictationHarness h;
    h.start();
    h.coordinator->setSuppressPaste(true);
    CallbackLog log(*h.coordinator);
    h.beginRecording();
    std::vector<DictationState> states;
    // Added once the recording is running, so the list holds only the states of the finish. The
    // filter is needed because observers are told of other kinds of change too.
    h.coordinator->addObserver([&](DictationCoordinator::Change change) {
        if (change == DictationCoordinator::Change::State) {
            states.push_back(h.coordinator->state());
        }
    });
    h.recorder.buffer = test::tone(1.0);
    auto &finishing = h.toggle();
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    EXPECT_TRUE(h.paster.texts().empty());
    EXPECT_EQ(log.calls, std::vector<std::string>{"ready hello world"});
    EXPECT_EQ(h.records().size(), 1u);
    EXPECT_EQ(states, (std::vector{DictationState::transcribing(), DictationState::idle()}));
}

// A cancel while the engine works is final: its late answer is dropped.
TEST(DictationBatch, CancelDuringTranscriptionDropsTheLateAnswer)
{
    DictationHarness h;
    // With the device key set, a dictation that went through would report credits as well, so the
    // empty log at the end covers all three callbacks.
    h.set(SettingKeys::cloudDeviceAPIKey(), std::string("device-key"));
    h.start();
    CallbackLog log(*h.coordinator);
    // The closed gate parks the engine's answer. One waiter proves that the upload has arrived, so
    // the toggle that follows falls in the transcribing state and acts as a cancel.
    h.engines.transcriber->gate.close();
    auto &finishing = h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.until([&] { return h.engines.transcriber->gate.waiters() == 1; }));
    auto &cancelling = h.toggle();
    ASSERT_TRUE(h.until([&] { return cancelling.isDone(); }));
    EXPECT_EQ(h.coordinator->state(), DictationState::idle());
    EXPECT_FALSE(h.overlay.isVisible());

    h.engines.transcriber->gate.open();
    // The first finish has to run to its end before the empty lists mean anything; checked sooner,
    // they would be empty merely because the answer had not come back yet.
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(h.paster.texts().empty());
    EXPECT_TRUE(h.records().empty());
    EXPECT_EQ(h.coordinator->state(), DictationState::idle());
    EXPECT_EQ(h.coordinator->lastText(), "");
}

// A microphone that starts but never delivers must not hold every later hotkey event.
TEST(DictationBatch, SilentMicrophoneFailsAfterFiveSecondsAndFreesTheHotkey)
{
    DictationHarness h;
    h.start();
    h.recorder.holdFirstBuffer = true;
    h.press();
    // The clock may move only once the coordinator is waiting for the first buffer. Moved sooner,
    // the time could pass before the wait has begun, and the limit would seem not to work.
    ASSERT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::firstBufferWaits) == 1; }));
    // 4,999 ms must still be warming up and the next millisecond makes it 5,000, so the limit is
    // tested to the millisecond.
    h.clock.advance(4999ms);
    h.queue.runUntilIdle();
    EXPECT_EQ(h.coordinator->state(), DictationState::warmingUp());
    h.clock.advance(1ms);
    ASSERT_TRUE(h.stateIs(DictationState::error(
        "Couldn't start audio: no audio arrived from the microphone")));
    // The recorder is given up with a cancel and not a stop, as there is no audio to collect.
    EXPECT_EQ(h.recorder.count(&test::FakeRecorder::cancels), 1);
    EXPECT_TRUE(h.overlay.isVisible());

    // The next press is handled: it clears the error and begins again.
    h.recorder.holdFirstBuffer = false;
    // The first press is still held down at this point, so it is let go before the key can be
    // pressed again.
    h.release();
    h.press();
    EXPECT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::starts) == 2; }));
}

// A failure to start goes to the error state without any warm-up to get through, and the panel
// stays up to show the reason.
TEST(DictationBatch, RecorderThatCannotStartLeavesThePanelWithTheReason)
{
    DictationHarness h;
    h.start();
    h.recorder.startError = std::make_exception_ptr(AudioError::noInputDevice());
    h.press();
    ASSERT_TRUE(h.stateIs(DictationState::error("No microphone found.")));
    EXPECT_TRUE(h.overlay.isVisible());
}

TEST(DictationBatch, FailedSaveIsLoggedAndTheDictationStillEnds)
{
    DictationHarness h;
    h.start();
    // Without its table the insert is bound to fail, while the rest of the dictation has nothing
    // to do with the database.
    h.database->writer().write(
        [](SQLite::Database &connection) { connection.exec("DROP TABLE transcriptions"); });
    LogCapture capture;
    auto &finishing = h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    EXPECT_EQ(h.coordinator->state(), DictationState::idle());
    // A save that fails costs the user the record, not the text: it is still pasted and the state
    // returns to idle without an error.
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"hello world"});
    const auto lines = capture.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const CapturedLogLine &line) {
        return line.level == spdlog::level::err && line.message.starts_with("pipeline.saveFailed");
    })) << capture.joined();
    // "hello world" has 11 characters. The closing line is written as for a good dictation, so the
    // failed save is told by its own line alone.
    EXPECT_TRUE(capture.contains("pipeline.done chars=11 pasted=true"));
}

// The provider's body may echo what was said: the failure line keeps it private.
TEST(DictationBatch, FailureLogKeepsTheResponseBodyPrivate)
{
    DictationHarness h;
    h.start();
    // The body stands for a provider that repeats the speech. The status has to stay readable in
    // the log, while the body is replaced by a marker.
    h.engines.transcriber->error =
        std::make_exception_ptr(TranscriptionError::httpError(500, "you said: my secret"));
    LogCapture capture;
    auto &finishing = h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    EXPECT_TRUE(capture.contains("pipeline.failed status=500 body=<private>")) << capture.joined();
    // Searches all the captured lines, so the text may not slip out through some other message
    // either.
    EXPECT_FALSE(capture.contains("my secret"));
}

TEST(DictationBatch, UserFacingTextOfEachError)
{
    // The error is taken by value with its own type, so the exception pointer holds exactly that
    // type and the right branch is found by it.
    const auto text = [](auto error) { return friendlyErrorText(std::make_exception_ptr(error)); };
    // A body of nothing but white space counts as none: the message ends in a full stop instead of
    // a colon with nothing behind it.
    EXPECT_EQ(text(TranscriptionError::httpError(503, " \n ")),
              "Transcription service returned HTTP 503.");
    // Of 300 characters the first 200 are kept and the cut is not marked, so a long error page
    // can't fill the panel.
    EXPECT_EQ(text(TranscriptionError::httpError(500, std::string(300, 'x'))),
              "Transcription service returned HTTP 500: " + std::string(200, 'x'));
    EXPECT_EQ(text(TranscriptionError::missingAPIKey()),
              "Add an API key in Settings to transcribe via the cloud.");
    EXPECT_EQ(text(TextInjectionError(TextInjectionError::Case::EmptyText)), "Nothing to paste.");
    EXPECT_EQ(text(AudioError::engineStartFailed("busy")), "Couldn't start audio: busy");
    EXPECT_EQ(text(HotkeyError::comboNotYetSupported()),
              "Key-combo hotkeys aren't supported in this build.");
    // An error of a type the function has no wording for is shown with its own `what()` text.
    EXPECT_EQ(text(std::runtime_error("disk full")), "disk full");
}

} // namespace
} // namespace sayvelo
