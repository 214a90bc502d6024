// The wizard window on the offscreen platform: a whole run, its footer, and screenshots of every
// step.
#include "WindowTestSupport.hpp"

#include <Onboarding/OnboardingSteps.hpp>
#include <Onboarding/OnboardingView.hpp>
#include <Permissions/PermissionsCoordinator.hpp>

#include "DictationHarness.hpp"
#include "OnboardingFixture.hpp"

#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/StepIndicator.hpp>
#include <DesignSystem/TesmarField.hpp>
#include <Settings/HotkeyPicker.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <Search/ElidedLabel.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using Step = OnboardingCoordinator::Step;

// Creates the Qt application before the first test runs, since no widget can be built without one.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { test::qtTestApplication(); }
};

// Registered while static variables are initialised, which is before the tests run. GoogleTest
// takes ownership of the object, so nothing here deletes it; the variable exists only to make the
// call happen.
[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class FakeMicrophone final : public MicrophoneProbe {
public:
    MicDiagnostics::Authorization authorization() override
    {
        return MicDiagnostics::Authorization::Authorized;
    }
};

// The answer is fixed at construction, which lets the fixture show one granted and one missing
// permission side by side.
class FakeDisplay final : public DisplayAccessProbe {
public:
    explicit FakeDisplay(bool granted) : m_granted(granted) {}
    bool isGranted() override { return m_granted; }

private:
    bool m_granted;
};

class NoOpener final : public PrivacySettingsOpener {
public:
    void open(PermissionCapability) override {}
};

class OnboardingWindowTest : public testing::Test {
protected:
    OnboardingWindowTest()
    {
        h.start();
        // The values differ from one another, so a test can find each one in the step's
        // diagnostics text.
        diagnostics.inputSampleRate = 16000;
        diagnostics.inputChannelCount = 1;
        diagnostics.tapBufferCount = 12;
        diagnostics.lastRMS = -31.0F;
    }

    // Diagnostics are read through a callback, so the steps see the fixture's current values. The
    // other services belong to the fixture, and each test keeps its window as a local variable, so
    // the window is destroyed first.
    OnboardingServices services()
    {
        return {*fixture.settings,
                fixture.worker,
                permissions,
                *h.coordinator,
                [this] { return diagnostics; },
                h.clock,
                h.queue};
    }

    /// Runs the worker's writes and the replies, then lays the window out.
    void settle(QWidget &window)
    {
        // Two queues take part: the harness queue carries dictation and clock work, the fixture
        // queue the worker's replies. Each round runs them in that order around the worker, and
        // repeating it lets a reply start further work.
        for (int round = 0; round < 3; ++round) {
            h.queue.runUntilIdle();
            fixture.worker.waitUntilIdleForTesting();
            fixture.queue.runUntilIdle();
        }
        // The last replies may have posted to the harness queue again, so it is drained once more
        // before the layout.
        h.queue.runUntilIdle();
        // Laying out one widget can make its parent ask for a new layout, so a single pass may
        // leave nested widgets at old sizes.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        (void)window;
    }

    void screenshot(QWidget &window, const QString &name)
    {
        settle(window);
        test::saveScreenshot(window, name);
    }

    test::DictationHarness h;
    test::OnboardingFixture fixture;
    ManualMainQueue permissionQueue;
    ThreadPool pool{1};
    // The probes go in as microphone, accessibility and input monitoring. The first two are
    // granted and the third isn't, so the permissions step shows both kinds of card. The queue and
    // the pool are declared above because this member is built from them.
    PermissionsCoordinator permissions{
        permissionQueue,
        pool,
        {std::make_shared<FakeMicrophone>(), std::make_shared<FakeDisplay>(true),
         std::make_shared<FakeDisplay>(false), std::make_unique<NoOpener>()}};
    MicDiagnostics diagnostics;
};

TEST_F(OnboardingWindowTest, ASixStepRunShowsEveryStepReachesDoneAndStoresTheFlag)
{
    OnboardingCoordinator coordinator(*fixture.settings, fixture.worker, false);
    int finished = 0;
    OnboardingView window(coordinator, services(), [&] { ++finished; });
    window.resize(680, 620);
    window.show();

    // Welcome and the four steps in the table below have a dot each.
    EXPECT_EQ(window.dots()->totalSteps(), 5);
    EXPECT_FALSE(window.backButton()->isVisible());
    EXPECT_EQ(window.forwardButton()->title(), "Next");
    screenshot(window, "onboarding-welcome");

    const struct {
        Step step;
        const char *shot;
        const char *forward;
    } steps[] = {{Step::Permissions, "onboarding-permissions", "Next"},
                 {Step::Speech, "onboarding-speech", "Next"},
                 {Step::Hotkey, "onboarding-hotkey", "Next"},
                 {Step::TestDrive, "onboarding-test-drive", "Finish"}};
    // Welcome is dot 0 and the count rises after each click, so Permissions is 1 and TestDrive is
    // 4.
    int index = 0;
    for (const auto &s : steps) {
        QTest::mouseClick(window.forwardButton(), Qt::LeftButton, {},
                          window.forwardButton()->rect().center());
        ++index;
        SCOPED_TRACE(s.shot);
        // Stops the run on a wrong step, because later clicks would then test something else.
        ASSERT_EQ(coordinator.flow().current(), s.step);
        EXPECT_TRUE(window.backButton()->isVisible());
        EXPECT_EQ(window.dots()->currentStep(), index);
        EXPECT_EQ(window.forwardButton()->title(), s.forward);
        screenshot(window, s.shot);
    }
    // The test drive is still open here, so pasting has to be held back until the click on Finish.
    EXPECT_TRUE(h.coordinator->suppressPaste());
    QTest::mouseClick(window.forwardButton(), Qt::LeftButton, {},
                      window.forwardButton()->rect().center());
    EXPECT_EQ(finished, 1);
    // Checked before anything settles: finishing must release pasting at once, without waiting for
    // a queue.
    EXPECT_FALSE(h.coordinator->suppressPaste());
    // The completed flag is written by the worker, so it has to finish before the settings are
    // opened again.
    settle(window);
    EXPECT_TRUE(fixture.reopen()->get(SettingKeys::onboardingCompleted()));
}

TEST_F(OnboardingWindowTest, TheRunWithAccountHasSevenDotsAndBackRebuildsTheStep)
{
    OnboardingCoordinator withAccount(*fixture.settings, fixture.worker, true);
    OnboardingView accountWindow(withAccount, services(), [] {});
    EXPECT_EQ(accountWindow.dots()->totalSteps(), 7);
    withAccount.jump(Step::Auth);
    // This window is never shown, so isVisible() would be false whatever the step does.
    // isVisibleTo() asks whether the button would show if the window did.
    EXPECT_FALSE(accountWindow.forwardButton()->isVisibleTo(&accountWindow));

    OnboardingCoordinator coordinator(*fixture.settings, fixture.worker, false);
    OnboardingView window(coordinator, services(), [] {});
    window.resize(680, 620);
    window.show();
    coordinator.jump(Step::Speech);
    auto *speech = qobject_cast<SpeechStep *>(window.stepView());
    ASSERT_NE(speech, nullptr);
    settle(window);
    QTest::keyClicks(speech->keyField(), "sk-typed-key");
    // The typed text is stored through the worker, so the check has to wait for it.
    settle(window);
    EXPECT_EQ(fixture.settings->get(SettingKeys::openAIAPIKey()), "sk-typed-key");
    // Going back and forward replaces the step's widget, so the old pointer must not be used from
    // here on and the view is fetched again.
    coordinator.back();
    coordinator.advance();
    auto *again = qobject_cast<SpeechStep *>(window.stepView());
    ASSERT_NE(again, nullptr);
    // The new step loads the key from the settings through the worker; its field is only filled
    // after this.
    settle(window);
    EXPECT_EQ(again->keyField()->text(), "sk-typed-key");
    // Setting up later moves on to the hotkey step and must not clear the key typed earlier.
    QTest::mouseClick(again->setUpLaterButton(), Qt::LeftButton);
    EXPECT_EQ(coordinator.flow().current(), Step::Hotkey);
    settle(window);
    EXPECT_EQ(fixture.settings->get(SettingKeys::openAIAPIKey()), "sk-typed-key");
}

TEST_F(OnboardingWindowTest, TheHotkeyStepFillsItsFieldShowsDiagnosticsAndLeavingRestoresPasting)
{
    OnboardingCoordinator coordinator(*fixture.settings, fixture.worker, false);
    OnboardingView window(coordinator, services(), [] {});
    window.resize(680, 760);
    window.show();
    coordinator.jump(Step::Hotkey);
    auto *step = qobject_cast<HotkeyStep *>(window.stepView());
    ASSERT_NE(step, nullptr);
    settle(window);
    EXPECT_TRUE(step->diagnosticsText().contains("16000 Hz, 1 ch"));
    // The buffer count stands in a cell of its own between bars, so the 12 can't be matched inside
    // another number.
    EXPECT_TRUE(step->diagnosticsText().contains("|12|"));
    EXPECT_TRUE(step->diagnosticsText().contains("-31.0"));

    for (const char *said : {"first part", "second part"}) {
        h.engines.transcriber->result.text = said;
        auto &finishing = h.dictate(test::tone(1.0));
        ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
        settle(window);
    }
    // The field collects both transcripts, joined by one space, while the test drive below shows
    // only the last one.
    EXPECT_EQ(step->tryItField()->toPlainText(), "first part second part");
    EXPECT_TRUE(h.paster.texts().empty());
    EXPECT_EQ(h.records().size(), 2U);
    screenshot(window, "onboarding-hotkey-dictated");

    coordinator.advance(); // to the test drive, which shows the last transcript
    settle(window);
    auto *drive = qobject_cast<TestDriveStep *>(window.stepView());
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->transcriptText(), "second part");
    EXPECT_EQ(drive->statusText(), "Done. Try again or continue.");
    screenshot(window, "onboarding-test-drive-done");

    // Back to the hotkey step and straight away on: nothing stays suppressed or installed.
    coordinator.back();
    // Leaves the hotkey step before anything has settled, so its first diagnostics refresh may
    // still be under way. That late reply must not bring back what the step removed.
    coordinator.back();
    EXPECT_FALSE(h.coordinator->suppressPaste());
    EXPECT_FALSE(h.coordinator->onTranscriptionReady);
    settle(window);
    h.engines.transcriber->result.text = "pasted again";
    auto &finishing = h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    // Exactly one text: the two dictations made inside the wizard must not be pasted afterwards.
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"pasted again"});
}

// A provider's refusal arrives as it is: a JSON body with a long masked key in it. Both try-it
// steps say it, wrapped inside their card at the wizard's narrowest.
TEST_F(OnboardingWindowTest, AFailedDictationSaysWhyInsideBothTryItCards)
{
    // The 90 asterisks form one long word with no space to break at, so wrapping at spaces alone
    // would push the label past its card.
    const std::string body =
        R"({"error":{"message":"Incorrect API key provided: sk-test)" + std::string(90, '*') +
        R"(wxyz. You can find your API key at https://platform.openai.com/account/api-keys.",)"
        R"("type":"invalid_request_error","code":"invalid_api_key"}})";
    h.engines.transcriber->error =
        std::make_exception_ptr(TranscriptionError::httpError(401, body));
    OnboardingCoordinator coordinator(*fixture.settings, fixture.worker, false);
    OnboardingView window(coordinator, services(), [] {});
    window.resize(640, 860);
    window.show();
    // Runs one dictation into the error set above, which stays in place until it is cleared. The
    // assertions only leave this lambda, not the test.
    const auto failOnce = [&] {
        auto &finishing = h.dictate(test::tone(1.0));
        ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
        ASSERT_TRUE(h.coordinator->state().is(DictationState::Kind::Error));
        settle(window);
    };
    // Inside the window: no part of `label` lies right of the content area, which never scrolls
    // sideways, and the text takes more than one line.
    const auto expectWrappedInside = [&window](ElidedLabel &label, const char *step) {
        auto *content = window.findChild<QScrollArea *>();
        ASSERT_NE(content, nullptr);
        EXPECT_FALSE(content->horizontalScrollBar()->isVisible()) << step;
        // Maps the label's right edge into the viewport's coordinates, so it can be compared with
        // the visible width however deeply the label is nested.
        const int right = label.mapTo(content->viewport(), QPoint(label.width(), 0)).x();
        EXPECT_LE(right, content->viewport()->width()) << step;
        EXPECT_GT(label.visibleLines().size(), 1) << step;
        // A label lower than its text needs at this width would cut off the last line.
        EXPECT_GE(label.height(), label.heightForWidth(label.width())) << step << ": no line cut";
    };

    coordinator.jump(Step::Hotkey);
    auto *hotkey = qobject_cast<HotkeyStep *>(window.stepView());
    ASSERT_NE(hotkey, nullptr);
    settle(window);
    // Before the first failure there must be no message, or the check after it would prove
    // nothing.
    EXPECT_TRUE(hotkey->errorText().isEmpty());
    failOnce();
    EXPECT_TRUE(hotkey->errorText().startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(hotkey->errorText().contains(QStringLiteral("HTTP 401")));
    expectWrappedInside(*hotkey->findChild<ElidedLabel *>(QStringLiteral("tryItError")),
                        "hotkey step");
    screenshot(window, "onboarding-hotkey-failed");

    coordinator.advance();
    settle(window);
    auto *drive = qobject_cast<TestDriveStep *>(window.stepView());
    ASSERT_NE(drive, nullptr);
    // Fails a second time inside the test drive, so the message checked there comes from a try
    // made in that step.
    failOnce();
    EXPECT_TRUE(drive->statusText().startsWith(QStringLiteral("Error: ")));
    expectWrappedInside(*drive->findChild<ElidedLabel *>(QStringLiteral("status")), "test drive");
    screenshot(window, "onboarding-test-drive-failed");

    // The next dictation that works clears the message.
    h.engines.transcriber->error = nullptr;
    auto &finishing = h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    settle(window);
    EXPECT_EQ(drive->statusText(), QStringLiteral("Done. Try again or continue."));
}

} // namespace
} // namespace sayvelo
