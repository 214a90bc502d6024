// Pictures of the panels as a user sees them, for a person to look at, and what frames leave on
// the screen.
#include "WindowTestSupport.hpp"

#include "DictationHarness.hpp"

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <DesignSystem/AnimationClock.hpp>
#include <Overlays/DictationOverlayPanel.hpp>
#include <Overlays/DictationOverlayView.hpp>
#include <Overlays/FloatingPanel.hpp>
#include <Overlays/TranscriptionPreviewOverlay.hpp>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

struct PanelPhase {
    const char *name;
    DictationState state;
    std::vector<float> rms;
};

// The view `panel` shows, in `phase`, on the clock the panel fades on.
DictationOverlayView &showOnPanel(DictationOverlayPanel &panel, ManualAnimationClock &clock,
                                  const PanelPhase &phase)
{
    auto *view = new DictationOverlayView(nullptr, &clock);
    panel.setContent(view);
    view->setState(phase.state);
    view->setRms(phase.rms);
    return *view;
}

TEST(OverlayScreenshots, DictationPanelInEveryPhase)
{
    test::qtTestApplication();
    const PanelPhase cases[] = {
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
        // A moment when the dots, the breathing ribbon and the wave show their shapes well.
        showOnPanel(panel, clock, c).freezeTimeForTesting(1.3);
        panel.show();
        clock.advance(0.25);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel())) << c.name;
        test::saveScreenshot(panel.panel(), c.name);
    }
}

// A frame repaints a part of the window only; what the window shows must still be the whole
// panel of that moment, with nothing left behind by an earlier frame.
TEST(OverlayScreenshots, DictationPanelFramesLeaveNothingBehind)
{
    test::qtTestApplication();
    const PanelPhase cases[] = {
        {"recording", DictationState::recording(), {-30, -22, -14, -10, -12, -9, -11, -16}},
        {"warmingUp", DictationState::warmingUp(), {}},
        {"error", DictationState::error("No microphone found."), {}},
    };
    for (const auto &c : cases) {
        ManualAnimationClock clock;
        DictationOverlayPanel panel(&clock);
        DictationOverlayView &view = showOnPanel(panel, clock, c);
        panel.show();
        clock.advance(1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel())) << c.name;
        test::shownPixels(panel.panel());
        // Frames as the frame timer asks for them, some of them long, so the mascot and the
        // wave move by as much as they ever do between two frames.
        for (int frame = 0; frame < 30; ++frame) {
            clock.advance(frame % 5 == 0 ? 0.5 : 1.0 / 60);
            view.update(view.animatedRegion());
            test::shownPixels(panel.panel());
        }
        const QImage shown = test::shownPixels(panel.panel());
        view.update();
        const QImage repainted = test::shownPixels(panel.panel());
        ASSERT_EQ(shown.size(), repainted.size()) << c.name;
        EXPECT_TRUE(shown == repainted) << c.name;
        panel.hide();
        clock.advance(1);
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

// The moment a dictation is pasted on the test's 1280 by 800 screen: the panel, in its
// pasting look, and the card with the pasted text, which stands clear of it.
TEST(OverlayScreenshots, PanelAndPastedCardOnASmallScreen)
{
    test::qtTestApplication();
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1280, 800));
    ManualAnimationClock clock;
    test::DictationHarness h;
    h.engines.transcriber->result.text =
        "Move the design review to Thursday at two and ask Priya to bring the prototype.";
    DictationOverlayPanel panel(&clock);
    panel.showDictation(*h.coordinator);
    auto *view = panel.panel().findChild<DictationOverlayView *>();
    ASSERT_NE(view, nullptr);
    TranscriptionPreviewOverlay preview(h.queue, h.clock);
    // As the application wires it: each paste shows its text for five seconds.
    h.coordinator->onPasteSucceeded = [&preview](const std::string &text) {
        preview.show(text, 5s);
    };
    h.start();
    panel.show();
    clock.advance(0.3);

    h.paster.gate.close();
    h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.stateIs(DictationState::pasting()));
    clock.advance(0.35);
    EXPECT_TRUE(view->currentMix().titles.empty()) << "pasting shows no title";
    EXPECT_FALSE(view->currentMix().ribbonMode) << "and no ribbon";
    h.paster.gate.open();
    ASSERT_TRUE(h.until([&] { return preview.panel().isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview.panel()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.panel()));

    const QRect card = preview.panel().frameGeometry();
    const QRect dictation = panel.panel().frameGeometry();
    EXPECT_FALSE(card.intersects(dictation)) << "card " << card.x() << "," << card.y() << " panel "
                                             << dictation.x() << "," << dictation.y();
    EXPECT_TRUE(screen->availableGeometry().contains(card));
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    test::saveImage(screen->grabWindow(0).toImage(), QStringLiteral("panel-and-pasted-card"));
}

} // namespace
} // namespace sayvelo
