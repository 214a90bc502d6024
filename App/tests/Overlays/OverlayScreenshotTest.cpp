// Pictures of the panels as a user sees them, for a person to look at.
#include "WindowTestSupport.hpp"

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <DesignSystem/AnimationClock.hpp>
#include <Overlays/DictationOverlayPanel.hpp>
#include <Overlays/DictationOverlayView.hpp>
#include <Overlays/FloatingPanel.hpp>
#include <Overlays/TranscriptionPreviewOverlay.hpp>

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

TEST(OverlayScreenshots, DictationPanelInEveryPhase)
{
    test::qtTestApplication();
    struct Case {
        const char *name;
        DictationState state;
        std::vector<float> rms;
    };
    const Case cases[] = {
        {"dictation-panel-idle", DictationState::idle(), {}},
        {"dictation-panel-warming-up", DictationState::warmingUp(), {}},
        {"dictation-panel-recording", DictationState::recording(),
         {-30, -22, -14, -10, -12, -9, -11, -16, -13, -10, -12, -14}},
        {"dictation-panel-transcribing", DictationState::transcribing(), {-40}},
        {"dictation-panel-error", DictationState::error("No microphone found."), {}},
    };
    for (const auto &c : cases) {
        ManualAnimationClock clock;
        DictationOverlayPanel panel(&clock);
        auto *view = new DictationOverlayView(nullptr, &clock);
        panel.setContent(view);
        view->setState(c.state);
        view->setRms(c.rms);
        // A moment when the dots, the breathing ribbon and the wave show their shapes well.
        view->freezeTimeForTesting(1.3);
        panel.show();
        clock.advance(0.25);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel())) << c.name;
        test::saveScreenshot(panel.panel(), c.name);
    }
}

TEST(OverlayScreenshots, TranscriptionPreview)
{
    test::qtTestApplication();
    ManualClock clock;
    ManualMainQueue queue;
    TranscriptionPreviewOverlay preview(queue, clock);
    preview.show("Let's move the design review to Thursday at two, and ask Priya to bring the "
                 "latest prototype so we can walk through the onboarding flow together before "
                 "the launch meeting next week.",
                 5s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview.panel()));
    test::saveScreenshot(preview.panel(), "transcription-preview");
}

} // namespace
} // namespace sayvelo
