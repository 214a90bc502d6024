// The first-run wizard of the real application on the test desktop: right Alt pressed with XTest,
// speech played into the virtual microphone, a local OpenAI-compatible server, the records in the
// SQLite file, and another application holding the keyboard focus, into which the try-it steps
// must paste nothing.
#include "EndToEndDesktop.hpp"
#include "TranscriptionServer.hpp"
#include "WindowTestSupport.hpp"

#include "AudioFixtures.hpp"

#include <App/AppEnvironment.hpp>
#include <App/MainWindow.hpp>
#include <App/SayveloApp.hpp>
#include <DesignSystem/PillButton.hpp>
#include <Dictation/DictationCoordinator.hpp>
#include <Dictation/DictationOverlay.hpp>
#include <Onboarding/OnboardingSteps.hpp>
#include <Onboarding/OnboardingView.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <Settings/HotkeyPicker.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/XKeyboard.hpp>

#include <QApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

// Last: the X headers define macros (None, Bool) that other headers use as names.
#include <X11/X.h>
#include <X11/keysym.h>

namespace sayvelo {
namespace {

using Step = OnboardingCoordinator::Step;

constexpr const char *kSaid = "Send the report to Dana by Friday.";
constexpr const char *kEarlierClipboard = "text the user copied before";
constexpr int kLong = 60000;

/// A 16 kHz mono microphone fed by the test environment's "vmic" sink, the desktop's default
/// source while the object lives. The environment's own microphone runs at the sound server's
/// rate, which says less about what the diagnostics panel reads from the recorder.
class SixteenKilohertzMicrophone {
public:
    SixteenKilohertzMicrophone()
    {
        int status = -1;
        const auto module = test::runCommand("pactl load-module module-remap-source "
                                             "master=vmic.monitor source_name=mic16k "
                                             "rate=16000 channels=1",
                                             status);
        if (status == 0) {
            m_module = module.substr(0, module.find_first_of(" \n"));
            test::runCommand("pactl set-default-source mic16k", status);
        }
        m_ready = status == 0;
    }
    ~SixteenKilohertzMicrophone()
    {
        int status = -1;
        test::runCommand("pactl set-default-source mic", status);
        if (!m_module.empty()) {
            test::runCommand("pactl unload-module " + test::shellQuoted(m_module), status);
        }
    }
    SixteenKilohertzMicrophone(const SixteenKilohertzMicrophone &) = delete;
    SixteenKilohertzMicrophone &operator=(const SixteenKilohertzMicrophone &) = delete;

    bool ready() const { return m_ready; }

private:
    std::string m_module;
    bool m_ready = false;
};

/// A first launch of the application in this process, with an OpenAI key, while the target
/// application has the focus.
class OnboardingDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::qtTestApplication();
        ASSERT_TRUE(keyboard.isOpen()) << "needs an X server (run under scripts/test-env)";
        ASSERT_TRUE(microphone.ready()) << "needs the sound server of scripts/test-env";
        ASSERT_GT(
            test::spokenPhrase(session.folders, "send the report to Dana by Friday").duration(),
            1.0);
        session.configure([](SettingsStore &settings) {
            settings.set(SettingKeys::onboardingCompleted(), false);
            settings.set(SettingKeys::openAIAPIKey(), std::string("sk-e2e"));
        });
        app = std::make_unique<SayveloApp>();
        app->launch(std::nullopt, {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->env().startupJobsFinished(); }, kLong));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                view = app->mainWindows().front()->findChild<OnboardingView *>();
                return view != nullptr && view->isVisible();
            },
            kLong))
            << "no first-run wizard";
        ASSERT_TRUE(session.startTarget(E2E_TARGET_BINARY, kEarlierClipboard))
            << test::TempDir::read(session.folders.file("target.log"));
    }

    void TearDown() override
    {
        // A dictation still on its way when the application goes would be cut off mid-store.
        if (app) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return dictation().state() == DictationState::idle(); }, kLong));
        }
    }

    DictationCoordinator &dictation() { return app->env().coordinator(); }

    void next() { view->forwardButton()->click(); }
    void back() { view->backButton()->click(); }
    template <typename StepView> StepView *shown()
    {
        return qobject_cast<StepView *>(view->stepView());
    }

    /// Holds right Alt while the speech plays into the microphone.
    void dictate()
    {
        ASSERT_TRUE(session.targetState().value_or(e2e::TargetState{}).active)
            << "the target application lost the focus";
        keyboard.press(test::XKeyboard::kRightAlt);
        const bool recording = QTest::qWaitFor(
            [&] { return dictation().state() == DictationState::recording(); }, kLong);
        if (!recording) {
            keyboard.release(test::XKeyboard::kRightAlt);
        }
        ASSERT_TRUE(recording) << dictation().state().description();
        const bool played = session.play(session.folders.file("speech16k.wav"));
        keyboard.release(test::XKeyboard::kRightAlt);
        ASSERT_TRUE(played);
    }

    /// The records in the application's database file, read through a connection of our own.
    std::vector<TranscriptionRecord> storedRecords()
    {
        Database database(session.database());
        return TranscriptionsStore(database).recent();
    }

    e2e::TargetState target() { return session.targetState().value_or(e2e::TargetState{}); }

    void screenshot(QWidget &window, const QString &name)
    {
        // Rows rebuilt by the last change are laid out before the picture is taken.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        test::saveScreenshot(window, name);
    }

    test::XKeyboard keyboard;
    SixteenKilohertzMicrophone microphone;
    e2e::Session session;
    e2e::TranscriptionServer transcription{kSaid};
    test::ScopedEnv data{"XDG_DATA_HOME", (session.folders.path() / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (session.folders.path() / "config").c_str()};
    test::ScopedEnv run{"XDG_RUNTIME_DIR", (session.folders.path() / "run").c_str()};
    test::ScopedEnv openAI{"OpenAIBaseURL", transcription.server.baseUrl().c_str()};
    // The application registers with its cloud at start-up: never the real one from a test.
    test::ScopedEnv cloud{"CloudBaseURL", "http://127.0.0.1:1"};
    // Last, so it ends first: then the session takes its key out of the shared keyring.
    std::unique_ptr<SayveloApp> app;
    OnboardingView *view = nullptr;
};

TEST_F(OnboardingDesktop, RightAltOnTheHotkeyStepFillsTheFieldPastesNothingAndStoresEachDictation)
{
    for (int i = 0; i < 3; ++i) {
        next();
    }
    auto *step = shown<HotkeyStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(dictation().suppressPaste());

    dictate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->tryItField()->toPlainText() == kSaid; }, kLong))
        << step->tryItField()->toPlainText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRecords().size() == 1; }, kLong));
    dictate();
    const QString joined = QStringLiteral("%1 %1").arg(QString::fromUtf8(kSaid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->tryItField()->toPlainText() == joined; }, kLong))
        << step->tryItField()->toPlainText().toStdString();
    // The record is stored after the field shows the text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRecords().size() == 2; }, kLong));

    // The text is shown before the record is stored.
    std::vector<TranscriptionRecord> records;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            records = storedRecords();
            return records.size() == 2U;
        },
        kLong))
        << records.size() << " records";
    EXPECT_EQ(records[0].text, kSaid);
    EXPECT_EQ(records[0].backend, "openai");
    EXPECT_EQ(transcription.uploaded().size(), 2U);
    EXPECT_EQ(target().pasteKeys, 0);
    EXPECT_EQ(target().field, "");
    EXPECT_EQ(target().clipboard, kEarlierClipboard);

    // The panel reads the recorder once a second: the microphone's format and its buffers.
    const QRegularExpression buffers(QStringLiteral("Tap buffers received\\|([1-9][0-9]*)"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto text = step->diagnosticsText();
            return text.contains(QStringLiteral("Input format|16000 Hz, 1 ch")) &&
                   buffers.match(text).hasMatch();
        },
        kLong))
        << step->diagnosticsText().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dictation().state() == DictationState::idle(); }, kLong));
    // The test display is small: the sheet opens shorter than on a desktop screen.
    auto *scroll = view->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    screenshot(*view, QStringLiteral("onboarding-hotkey-desktop"));
}

TEST_F(OnboardingDesktop, LeavingATryItStepAsSoonAsItAppearsLeavesLaterDictationsPasted)
{
    next();
    next();
    ASSERT_NE(shown<SpeechStep>(), nullptr);
    // On to the hotkey step and straight back, before its reads and first refresh came back.
    next();
    ASSERT_NE(shown<HotkeyStep>(), nullptr);
    back();
    ASSERT_NE(shown<SpeechStep>(), nullptr);
    EXPECT_FALSE(dictation().suppressPaste());
    EXPECT_FALSE(dictation().onTranscriptionReady);

    dictate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return target().field == kSaid; }, kLong))
        << "field: " << target().field;
    EXPECT_EQ(target().pasteKeys, 1);
    EXPECT_FALSE(dictation().suppressPaste());
    EXPECT_FALSE(dictation().onTranscriptionReady);

    // Through the hotkey step to the test drive and out with Finish at once.
    next();
    next();
    ASSERT_NE(shown<TestDriveStep>(), nullptr);
    EXPECT_TRUE(dictation().suppressPaste());
    next();
    EXPECT_FALSE(dictation().suppressPaste());
    EXPECT_FALSE(dictation().onTranscriptionReady);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->mainWindows().front()->findChild<OnboardingView *>() == nullptr; },
        kLong))
        << "the wizard stayed open";

    dictate();
    const std::string twice = std::string(kSaid) + kSaid;
    ASSERT_TRUE(QTest::qWaitFor([&] { return target().field == twice; }, kLong))
        << "field: " << target().field;
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedRecords().size() == 2; }, kLong));
}

// A try the transcription service refuses leaves the dictation panel up with the reason. Going on
// to the test drive, which clears the error as it registers the hotkey again, takes the panel
// along instead of leaving it empty on screen.
TEST_F(OnboardingDesktop, ARefusedTryOnTheHotkeyStepTakesItsPanelAlongToTheNextStep)
{
    for (int i = 0; i < 3; ++i) {
        next();
    }
    ASSERT_NE(shown<HotkeyStep>(), nullptr);
    app->env().settings().set(SettingKeys::openAIAPIKey(), std::string("sk-revoked"));
    dictate();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dictation().state().is(DictationState::Kind::Error); }, kLong))
        << dictation().state().description();
    const DictationOverlay &panel = app->env().floatingPanel();
    ASSERT_TRUE(panel.isVisible()) << "the reason shows on the panel";

    next();
    ASSERT_NE(shown<TestDriveStep>(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, kLong));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dictation().state() == DictationState::idle(); }, kLong))
        << dictation().state().description();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(target().pasteKeys, 0);
}

TEST_F(OnboardingDesktop, AHotkeyAnotherClientHoldsIsRefusedAndRightAltKeepsDictating)
{
    for (int i = 0; i < 3; ++i) {
        next();
    }
    auto *step = shown<HotkeyStep>();
    ASSERT_NE(step, nullptr);
    const QStringList rightAlt = step->picker()->pillTexts();
    ASSERT_TRUE(keyboard.grab(XK_d, ControlMask | ShiftMask));

    step->hotkeyModel().applyPickerSelection("ctrl+shift+d");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !step->picker()->errorText().isEmpty(); }, kLong));
    EXPECT_EQ(step->picker()->errorText(),
              "ctrl+shift+d is already used by another app. Pick a different combo.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return step->picker()->pillTexts() == rightAlt; }, kLong))
        << step->picker()->pillTexts().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(app->env().settings().get(SettingKeys::dictationHotkey()), "RightOption");

    dictate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return step->tryItField()->toPlainText() == kSaid; }, kLong))
        << step->tryItField()->toPlainText().toStdString();
    EXPECT_EQ(target().pasteKeys, 0);
}

} // namespace
} // namespace sayvelo
