// The panel as the window system shows it after frames that repaint only what moved.
#include "WindowTestSupport.hpp"

#include <DesignSystem/AnimationClock.hpp>
#include <Overlays/DictationOverlayPanel.hpp>
#include <Overlays/DictationOverlayView.hpp>
#include <Overlays/FloatingPanel.hpp>

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace sayvelo {
namespace {

// A frame repaints a part of the window only; what the window shows must still be the whole
// panel of that moment, with nothing left behind by an earlier frame.
TEST(DictationOverlayOnScreen, FramesLeaveNothingBehind)
{
    test::qtTestApplication();
    struct Case {
        const char *name;
        DictationState state;
        std::vector<float> rms;
    };
    const Case cases[] = {
        {"recording", DictationState::recording(), {-30, -22, -14, -10, -12, -9, -11, -16}},
        {"warmingUp", DictationState::warmingUp(), {}},
        {"error", DictationState::error("No microphone found."), {}},
    };
    for (const auto &c : cases) {
        ManualAnimationClock clock;
        DictationOverlayPanel panel(&clock);
        auto *view = new DictationOverlayView(nullptr, &clock);
        panel.setContent(view);
        view->setState(c.state);
        view->setRms(c.rms);
        panel.show();
        clock.advance(1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel())) << c.name;
        test::shownPixels(panel.panel());
        // Frames as the frame timer asks for them, some of them long, so the mascot and the
        // wave move by as much as they ever do between two frames.
        for (int frame = 0; frame < 30; ++frame) {
            clock.advance(frame % 5 == 0 ? 0.5 : 1.0 / 60);
            view->update(view->animatedRegion());
            test::shownPixels(panel.panel());
        }
        const QImage shown = test::shownPixels(panel.panel());
        view->update();
        const QImage repainted = test::shownPixels(panel.panel());
        ASSERT_EQ(shown.size(), repainted.size()) << c.name;
        EXPECT_TRUE(shown == repainted) << c.name;
        panel.hide();
        clock.advance(1);
    }
}

} // namespace
} // namespace sayvelo
