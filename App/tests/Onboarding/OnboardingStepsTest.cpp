// The speech step's writes, the permission cards, and the two steps that dictate without pasting.
#include <Onboarding/DictationTryOut.hpp>
#include <Onboarding/PermissionCards.hpp>
#include <Onboarding/SpeechStepModel.hpp>
#include <Onboarding/TestDriveSession.hpp>
#include <Permissions/PermissionsCoordinator.hpp>

#include "DictationHarness.hpp"
#include "OnboardingFixture.hpp"

#include <Settings/SettingsWorker.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

// ---- speech step -------------------------------------------------------------------------

class SpeechStepTest : public testing::Test {
protected:
    // Reads the same settings object the model was built on. The model writes through the worker,
    // so a test calls fixture.settle() first and then checks the value.
    SpeechStepModel loaded()
    {
        return SpeechStepModel(*fixture.settings, fixture.worker, [this] { ++advanced; });
    }
    std::string stored(const SettingKey<std::string> &key) { return fixture.settings->get(key); }

    test::OnboardingFixture fixture;
    // Counts calls of the callback that leaves the step. A test that loops over cases sets it back
    // to 0 for each one.
    int advanced = 0;
};

TEST_F(SpeechStepTest, AFirstRunShowsCloudOpenAIAndAnEmptyKeyThenStoredValuesOnLoad)
{
    SpeechStepModel step(*fixture.settings, fixture.worker, [] {});
    // The store is still empty here, so the values checked below are the defaults a first run
    // sees.
    step.load();
    fixture.settle();
    EXPECT_EQ(step.mode(), "cloud");
    EXPECT_EQ(step.provider(), "openai");
    EXPECT_EQ(step.apiKeyDraft(), "");
    EXPECT_EQ(step.whisperModel(), "openai_whisper-base");
    EXPECT_TRUE(step.isCloud());

    fixture.settings->set(SettingKeys::localTranscriptionMode(), std::string("Cloud"));
    fixture.settings->set(SettingKeys::transcriptionProvider(), std::string("groq"));
    fixture.settings->set(SettingKeys::groqAPIKey(), std::string("gsk-stored"));
    // Both providers have a key on file while groq is the chosen one. The draft must therefore
    // come from the chosen provider's key, not from whichever key happens to be set.
    fixture.settings->set(SettingKeys::openAIAPIKey(), std::string("sk-other"));
    SpeechStepModel again(*fixture.settings, fixture.worker, [] {});
    again.load();
    fixture.settle();
    EXPECT_EQ(again.apiKeyDraft(), "gsk-stored");
    // Exact comparison: any mode but "cloud" is the local panel.
    EXPECT_FALSE(again.isCloud());
    EXPECT_EQ(again.subtitle(),
              "Local runs entirely on this computer. No audio leaves your device.");
}

TEST_F(SpeechStepTest, PickersAndFieldsAreStoredAtOnceUnderTheirKeys)
{
    // Stored before the model loads, so that switching to groq below has something to show in the
    // field.
    fixture.settings->set(SettingKeys::groqAPIKey(), std::string("gsk-stored"));
    SpeechStepModel step(*fixture.settings, fixture.worker, [] {});
    step.load();
    fixture.settle();

    // Changing the provider does two things: it stores the choice, and it swaps the draft for the
    // key stored under the new provider.
    step.setProvider("groq");
    fixture.settle();
    EXPECT_EQ(stored(SettingKeys::transcriptionProvider()), "groq");
    EXPECT_EQ(step.apiKeyDraft(), "gsk-stored");

    // The surrounding spaces are deliberate: the draft is stored exactly as typed, without
    // trimming.
    step.setAPIKeyDraft(" gsk-new ");
    step.setMode("local");
    // An empty name is stored as an empty name. The default "openai_whisper-base" must not come
    // back in its place.
    step.setWhisperModel("");
    fixture.settle();
    EXPECT_EQ(stored(SettingKeys::groqAPIKey()), " gsk-new ");
    // The draft was typed after the switch to groq, so the OpenAI key has to stay untouched.
    EXPECT_EQ(stored(SettingKeys::openAIAPIKey()), "");
    EXPECT_EQ(stored(SettingKeys::localTranscriptionMode()), "local");
    EXPECT_EQ(stored(SettingKeys::whisperModel()), "");
}

TEST_F(SpeechStepTest, AfterABurstOfTypingTheStoredKeyIsTheLastTextOfTheProviderItWasTypedFor)
{
    SpeechStepModel step(*fixture.settings, fixture.worker, [] {});
    std::string typed;
    // Each keystroke hands the model the whole text so far, as a text field would, and nothing
    // settles in between. The 24 characters typed and the 5 deleted make 29 edits, and the last
    // one must win.
    for (const char c : std::string("sk-proj-abcdefghijklmnop")) {
        typed += c;
        step.setAPIKeyDraft(typed);
    }
    for (int i = 0; i < 5; ++i) {
        typed.pop_back();
        step.setAPIKeyDraft(typed);
    }
    // The provider changes while the writes are still queued: they keep their own key.
    step.setProvider("groq");
    fixture.settle();
    // Removing five characters takes off "lmnop", so the text ends in "k". An earlier draft
    // landing last would show up here as a longer or shorter key.
    EXPECT_EQ(stored(SettingKeys::openAIAPIKey()), "sk-proj-abcdefghijk");
    EXPECT_EQ(stored(SettingKeys::groqAPIKey()), "");
    // The field now belongs to groq, which has no stored key, so the OpenAI text must not carry
    // over.
    EXPECT_EQ(step.apiKeyDraft(), "");
}

TEST_F(SpeechStepTest, SetUpLaterMovesOnAndLeavesEveryStoredKeyAsItIs)
{
    struct Case {
        const char *provider;
        const char *typed;
    };
    // The cases cover a key typed for each provider and a field left untouched. Both keys are
    // stored anew for each case, so a write to the wrong one shows.
    for (const auto &c :
         {Case{"openai", "sk-typed"}, Case{"groq", "gsk-typed"}, Case{"groq", ""}}) {
        SCOPED_TRACE(std::string(c.provider) + " / " + c.typed);
        fixture.settings->set(SettingKeys::openAIAPIKey(), std::string("sk-kept"));
        fixture.settings->set(SettingKeys::groqAPIKey(), std::string("gsk-kept"));
        fixture.settings->set(SettingKeys::transcriptionProvider(), std::string(c.provider));
        advanced = 0;
        SpeechStepModel step(*fixture.settings, fixture.worker, [this] { ++advanced; });
        step.load();
        fixture.settle();
        // For the empty case the setter isn't called at all: the user never touched the field,
        // which is different from clearing it.
        if (*c.typed != '\0') {
            step.setAPIKeyDraft(c.typed);
        }
        step.setUpLater();
        fixture.settle();
        EXPECT_EQ(advanced, 1);
        const bool groq = std::string(c.provider) == "groq";
        const std::string typedOr = *c.typed != '\0' ? c.typed : "";
        // With groq and "gsk-typed", for example, the OpenAI key stays "sk-kept" and the groq key
        // becomes "gsk-typed". With groq and nothing typed, both keep their old values.
        EXPECT_EQ(stored(SettingKeys::openAIAPIKey()),
                  !groq && !typedOr.empty() ? typedOr : "sk-kept");
        EXPECT_EQ(stored(SettingKeys::groqAPIKey()),
                  groq && !typedOr.empty() ? typedOr : "gsk-kept");
    }
}

// ---- permissions step --------------------------------------------------------------------

class FakeMicrophone final : public MicrophoneProbe {
public:
    MicDiagnostics::Authorization authorization() override { return answer; }
    // Public, so a test can change the answer after the coordinator has taken its shared pointer.
    MicDiagnostics::Authorization answer = MicDiagnostics::Authorization::Authorized;
};

// Stands in for both the accessibility and the input monitoring probe, with one instance for each
// so that they can differ.
class FakeDisplay final : public DisplayAccessProbe {
public:
    bool isGranted() override { return answer; }
    bool answer = true;
};

// Swallows the request, so that no test opens the desktop's settings.
class NoOpener final : public PrivacySettingsOpener {
public:
    void open(PermissionCapability) override {}
};

TEST(PermissionCards, ShowTheLiveStatesAndTheRightButton)
{
    using Authorization = MicDiagnostics::Authorization;
    struct Case {
        Authorization microphone;
        bool accessibility;
        bool inputMonitoring;
        std::vector<std::string> buttons; // "" for a granted card without a button
    };
    // A microphone state other than Authorized, Unknown included, offers the sound settings. The
    // two display permissions offer another check instead. The buttons are listed in card order:
    // microphone, accessibility, input monitoring.
    const Case cases[] = {
        {Authorization::Authorized, true, true, {"", "", ""}},
        {Authorization::NotDetermined,
         false,
         false,
         {"Open Sound Settings", "Check Again", "Check Again"}},
        {Authorization::Denied, true, false, {"Open Sound Settings", "", "Check Again"}},
        {Authorization::Restricted, false, true, {"Open Sound Settings", "Check Again", ""}},
        {Authorization::Unknown, true, true, {"Open Sound Settings", "", ""}},
    };
    for (const auto &c : cases) {
        ManualMainQueue queue;
        ThreadPool pool{1};
        auto microphone = std::make_shared<FakeMicrophone>();
        auto accessibility = std::make_shared<FakeDisplay>();
        auto inputMonitoring = std::make_shared<FakeDisplay>();
        // Set before the coordinator is built, so even a reading taken in its constructor sees
        // this case's values.
        microphone->answer = c.microphone;
        accessibility->answer = c.accessibility;
        inputMonitoring->answer = c.inputMonitoring;
        PermissionsCoordinator permissions(
            queue, pool,
            {microphone, accessibility, inputMonitoring, std::make_unique<NoOpener>()});
        const auto cards = permissionCards(permissions);
        // Stops here on a wrong count, because the checks below index into the list.
        ASSERT_EQ(cards.size(), 3U);
        std::vector<std::string> buttons;
        for (const auto &card : cards) {
            // A granted card is recorded as "" without asking for its title, which matches the
            // notation of the table.
            buttons.push_back(card.granted ? "" : card.buttonTitle());
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(cards[0].label, "Microphone");
        EXPECT_EQ(cards[2].label, "Input Monitoring");
    }
}

TEST(PermissionCards, ARequestRedrawsAndAPermissionGrantedMeanwhileShowsGreen)
{
    ManualMainQueue queue;
    ThreadPool pool{1};
    auto microphone = std::make_shared<FakeMicrophone>();
    auto accessibility = std::make_shared<FakeDisplay>();
    auto inputMonitoring = std::make_shared<FakeDisplay>();
    accessibility->answer = false;
    PermissionsCoordinator permissions(
        queue, pool, {microphone, accessibility, inputMonitoring, std::make_unique<NoOpener>()});
    // Index 1 is the accessibility card. The list is built anew on each call, so a later call can
    // show another state.
    EXPECT_FALSE(permissionCards(permissions)[1].granted);
    int redraws = 0;
    permissions.setOnTickChanged([&](std::int64_t) { ++redraws; });
    // The permission changes without the coordinator being told. The request that follows has to
    // notice it.
    accessibility->answer = true;
    requestPermission(permissions, PermissionCapability::Accessibility);
    // The queue is never run in this test, so the redraw must already have been reported when
    // requestPermission returns.
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(permissionCards(permissions)[1].granted);
}

// ---- hotkey step try-it and test drive -----------------------------------------------------

class TryOutTest : public testing::Test {
protected:
    TryOutTest() { h.start(); }

    // Returned by pointer so a test can leave the step at a chosen moment with reset().
    // Diagnostics are passed as a callback, so a value changed later in the test is picked up by
    // the next refresh.
    std::unique_ptr<DictationTryOut> open()
    {
        return std::make_unique<DictationTryOut>(DictationTryOut::Services{
            *h.coordinator, [this] { return diagnostics; }, worker, h.clock, h.queue});
    }
    /// One whole dictation that transcribes to `text`.
    void dictate(const std::string &text)
    {
        h.engines.transcriber->result.text = text;
        auto &finishing = h.dictate(test::tone(1.0));
        // A failed assertion only leaves this helper; the calling test goes on. It also requires
        // the helper to return void.
        ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
        h.queue.runUntilIdle();
    }
    /// A clock tick posts to the main queue, which posts to the worker, which replies.
    void settle()
    {
        // Within a round, the first run hands work to the worker, the wait lets it finish, and the
        // second run delivers the reply. The second round covers work that such a reply starts.
        for (int round = 0; round < 2; ++round) {
            h.queue.runUntilIdle();
            worker.waitUntilIdleForTesting();
            h.queue.runUntilIdle();
        }
    }

    // Declared before the worker, which is built from its queue. Members are destroyed in reverse,
    // so the worker is gone before the queue is.
    test::DictationHarness h;
    SettingsWorker worker{h.queue};
    MicDiagnostics diagnostics;
};

TEST_F(TryOutTest, TranscriptsJoinInTheFieldAreNotPastedAndLeavingRestoresPasting)
{
    auto tryOut = open();
    EXPECT_TRUE(h.coordinator->suppressPaste());
    dictate("first");
    EXPECT_EQ(tryOut->liveText(), "first");
    dictate("second one");
    // The field's text and the new transcript are joined by one space.
    EXPECT_EQ(tryOut->liveText(), "first second one");
    EXPECT_TRUE(h.paster.texts().empty());
    // Suppressing the paste doesn't suppress the history: both dictations are still recorded.
    EXPECT_EQ(h.records().size(), 2U);

    tryOut.reset();
    EXPECT_FALSE(h.coordinator->suppressPaste());
    // The step installs its own transcript callback and has to take it away again, or a later
    // dictation would call into a destroyed object.
    EXPECT_FALSE(h.coordinator->onTranscriptionReady);
}

TEST_F(TryOutTest, TheUserCanEditTheFieldAndBlanksAreReplaced)
{
    auto tryOut = open();
    // A field holding only whitespace counts as empty, so the transcript replaces it without a
    // leading space.
    tryOut->setLiveText("  \n ");
    dictate("hello");
    EXPECT_EQ(tryOut->liveText(), "hello");
    tryOut->setLiveText("  edited\n");
    dictate(" spaced ");
    // The field's text is trimmed to "edited" but the transcript is kept as it came. One space is
    // the separator and the next is the transcript's own, which gives two in a row.
    EXPECT_EQ(tryOut->liveText(), "edited  spaced ");
}

TEST_F(TryOutTest, DiagnosticsRefreshEverySecondOnlyWhileTheStepShows)
{
    diagnostics.tapBufferCount = 3;
    auto tryOut = open();
    // The clock hasn't moved yet: the first reading is taken on opening, not after the first
    // second.
    settle();
    EXPECT_EQ(h.coordinator->micDiagnostics().tapBufferCount, 3);

    diagnostics.tapBufferCount = 7;
    // One millisecond short of the interval, so the old value must still stand. The single
    // millisecond added below completes the second.
    h.clock.advance(std::chrono::milliseconds(999));
    settle();
    EXPECT_EQ(h.coordinator->micDiagnostics().tapBufferCount, 3);
    h.clock.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(h.coordinator->micDiagnostics().tapBufferCount, 7);

    tryOut.reset();
    diagnostics.tapBufferCount = 9;
    // Five intervals pass after the step is gone. The value staying at 7 shows that the timer
    // ended with it.
    h.clock.advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(h.coordinator->micDiagnostics().tapBufferCount, 7);
}

TEST_F(TryOutTest, LeavingBeforeTheFirstRefreshArrivedLeavesNothingBehind)
{
    auto tryOut = open();
    tryOut.reset(); // gone before the worker answered
    settle();
    EXPECT_FALSE(h.coordinator->suppressPaste());
    EXPECT_FALSE(h.coordinator->onTranscriptionReady);
    // A whole dictation after leaving proves that pasting works again, beyond the flag merely
    // being reset.
    dictate("after");
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"after"});
}

TEST(TryOutText, JoinsAndFormats)
{
    struct Join {
        const char *field, *text, *expected;
    };
    // Whitespace is trimmed from both ends of the field's text, and a field left empty by that
    // adds no separator. The transcript isn't trimmed, hence the two spaces in the last case.
    for (const auto &c : {Join{"", "new", "new"}, Join{" \t\n", "new", "new"},
                          Join{" old \n", "new", "old new"}, Join{"old", " new", "old  new"}}) {
        EXPECT_EQ(DictationTryOut::joined(c.field, c.text), c.expected) << c.field;
    }
    MicDiagnostics diagnostics;
    EXPECT_EQ(DictationTryOut::formatLabel(diagnostics), "— no input");
    diagnostics.inputSampleRate = 48000.7;
    // A sample rate alone isn't enough; the label needs a channel count too.
    EXPECT_EQ(DictationTryOut::formatLabel(diagnostics), "— no input");
    diagnostics.inputChannelCount = 1;
    // The rate is cut to a whole number, not rounded: 48000.7 would otherwise read 48001.
    EXPECT_EQ(DictationTryOut::formatLabel(diagnostics), "48000 Hz, 1 ch");
    diagnostics.inputSampleRate = 0.0;
    EXPECT_EQ(DictationTryOut::formatLabel(diagnostics), "— no input");
}

TEST_F(TryOutTest, TheTestDriveRegistersTheStoredHotkeyAgainAndLeavingRestoresPasting)
{
    h.set(SettingKeys::activationMode(), std::string("tap"));
    // The stored text can't be read as a hotkey, yet the session must still become ready rather
    // than wait forever.
    h.set(SettingKeys::dictationHotkey(), std::string("not a hotkey"));
    auto session = std::make_unique<TestDriveSession>(*h.coordinator, h.settings, worker);
    EXPECT_TRUE(h.coordinator->suppressPaste());
    // The stored values are read on the worker, so directly after construction the session isn't
    // ready.
    EXPECT_EQ(session->status().text, "Waking up…");
    ASSERT_TRUE(h.until([&] {
        worker.waitUntilIdleForTesting();
        return session->pipelineReady();
    }));
    // "Tap" comes from the activation mode stored above.
    EXPECT_EQ(session->subtitle(), "Tap your hotkey and say anything. We'll transcribe it here so "
                                   "you know the setup works.");
    dictate("drive");
    EXPECT_TRUE(h.paster.texts().empty());
    EXPECT_EQ(session->status(), (TestDriveSession::Status{"Done. Try again or continue.",
                                                           TestDriveSession::Tint::Deep}));
    session.reset();
    EXPECT_FALSE(h.coordinator->suppressPaste());

    // Left at once, before its reads came back: nothing stays suppressed.
    session = std::make_unique<TestDriveSession>(*h.coordinator, h.settings, worker);
    session.reset();
    settle();
    EXPECT_FALSE(h.coordinator->suppressPaste());
}

// A failed try keeps its panel up with the reason; the step that is left takes that panel with
// it, also when the next step clears the error by registering the hotkey again. A dictation
// still running when the step goes keeps its panel.
TEST_F(TryOutTest, ALeftStepTakesDownThePanelOfATryThatEndedButNotOfOneStillRunning)
{
    struct Case {
        const char *step;
        bool failed; // else still recording when the step goes
        // Both step types fit in one table as shared_ptr<void>, because the pointer keeps the
        // deleter of the type it was made from. Resetting it runs the right destructor.
        std::function<std::shared_ptr<void>()> open;
    };
    const auto hotkeyStep = [this] { return std::shared_ptr<void>(open()); };
    const auto testDrive = [this] {
        return std::shared_ptr<void>(
            std::make_unique<TestDriveSession>(*h.coordinator, h.settings, worker));
    };
    const Case cases[] = {{"hotkey step", true, hotkeyStep},
                          {"test drive", true, testDrive},
                          {"hotkey step", false, hotkeyStep}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.failed ? ", failed" : ", recording"));
        auto step = c.open();
        settle();
        if (c.failed) {
            // Makes the transcription itself fail, so the dictation ends in the Error state with
            // its panel still up.
            h.engines.transcriber->error =
                std::make_exception_ptr(TranscriptionError::httpError(401, "{}"));
            auto &finishing = h.dictate(test::tone(1.0));
            ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
            ASSERT_TRUE(h.coordinator->state().is(DictationState::Kind::Error));
        } else {
            h.beginRecording();
        }
        ASSERT_TRUE(h.overlay.isVisible());

        step.reset();
        // Checked right after the reset, with no queue run in between: the step takes the failed
        // try's panel down while it is being destroyed.
        EXPECT_EQ(h.overlay.isVisible(), !c.failed);

        // On to the test drive, which registers the stored hotkey again: that clears a failed
        // try's error and must not bring an empty panel back.
        auto next = testDrive();
        ASSERT_TRUE(h.until([&] {
            worker.waitUntilIdleForTesting();
            return static_cast<TestDriveSession *>(next.get())->pipelineReady();
        }));
        EXPECT_EQ(h.overlay.isVisible(), !c.failed);
        if (c.failed) {
            // Registering the hotkey again has turned the error into idle.
            EXPECT_EQ(h.coordinator->state(), DictationState::idle());
        } else {
            // The recording begun before the step was left is still running. It gets its audio
            // first and is then ended by the toggle, so it finishes in the normal way.
            h.recorder.buffer = test::tone(1.0);
            auto &finishing = h.toggle();
            ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
        }
        next.reset();
        h.engines.transcriber->error = nullptr;
        h.clock.advance(std::chrono::seconds(1)); // past a finished dictation's delayed hide
        h.queue.runUntilIdle();
        // Each case has to start with the panel hidden, or the next one would prove nothing.
        ASSERT_FALSE(h.overlay.isVisible());
    }
}

TEST(TestDriveStatus, FollowsTheDictationState)
{
    using Tint = TestDriveSession::Tint;
    struct Case {
        DictationState state;
        const char *lastText;
        bool ready;
        TestDriveSession::Status expected;
    };
    // While idle, any last text, even " ", gives the "Done" message, and readiness only matters
    // when there is none. The tint is stricter: Deep needs text that isn't blank, so " " stays
    // Muted. Warming up picks its tint by the same rule, while recording, pasting and errors have
    // fixed tints.
    const Case cases[] = {
        {DictationState::idle(), "", false, {"Waking up…", Tint::Muted}},
        {DictationState::idle(), "", true, {"Ready — hold your key and speak", Tint::Muted}},
        {DictationState::idle(), " ", false, {"Done. Try again or continue.", Tint::Muted}},
        {DictationState::idle(), "x", true, {"Done. Try again or continue.", Tint::Deep}},
        {DictationState::warmingUp(), "x", true, {"Starting up — wait for the cue…", Tint::Deep}},
        {DictationState::warmingUp(), "", true, {"Starting up — wait for the cue…", Tint::Muted}},
        {DictationState::recording(), "", true, {"Listening…", Tint::Recording}},
        {DictationState::streaming("partial"), "", true, {"Listening…", Tint::Recording}},
        {DictationState::pasting(), "", true, {"Transcribing…", Tint::Accent}},
        {DictationState::error("Hotkey setup failed"),
         "",
         true,
         {"Error: Hotkey setup failed", Tint::Recording}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TestDriveSession::status(c.state, c.lastText, c.ready), c.expected)
            << c.state.description() << " / " << c.lastText << " / " << c.ready;
    }
}

} // namespace
} // namespace sayvelo
