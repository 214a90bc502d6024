// The panel view: its pictures, its link to the coordinator and when it animates.
#include "WindowTestSupport.hpp"

#include "DictationHarness.hpp"

#include <DesignSystem/AnimationClock.hpp>
#include <Overlays/DictationOverlayPanel.hpp>
#include <Overlays/DictationOverlayView.hpp>
#include <Overlays/DictationOverlayViewContainer.hpp>
#include <Overlays/FloatingPanel.hpp>
#include <Overlays/PanelImages.hpp>

#include <TestSupport/TempDir.hpp>

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace sayvelo {
namespace {

// Follows the panel's content from its sources to the screen: pictures are looked up in a list of
// folders with a warning symbol as the last resort, and coordinator notifications pass through a
// container into the view. The view's input revision tells whether a notification reached it, so
// the tests compare revisions instead of pixels. Animation is tied to the panel being shown, and
// lasts until its fade-out is over.
TEST(PanelImages, ComeFromTheResourcesAndFallBackToTheWarningSymbol)
{
    test::qtTestApplication();
    // Twice the panel's 540 × 82 in each direction.
    EXPECT_EQ(PanelImages::frame().size(), QSize(1080, 164));
    EXPECT_EQ(PanelImages::sayvelo().size(), QSize(156, 124));

    test::TempDir folder;
    const QString empty = QString::fromStdString(folder.path().string());
    // The list names only the empty folder, so the lookup has nowhere else to go.
    const QImage missing = PanelImages::load("frame", {empty}).toImage();
    EXPECT_EQ(missing, PanelImages::missingSymbol().toImage());

    // A file that is not a picture counts as missing; a later folder still serves.
    std::ofstream(folder.path() / "sayvelo.png") << "not a picture";
    EXPECT_EQ(PanelImages::load("sayvelo", {empty}).toImage(), missing);
    EXPECT_EQ(PanelImages::load("sayvelo", {empty, ":/overlay"}).size(), QSize(156, 124));
}

class DictationOverlayContainerTest : public test::QtApplicationTest {
protected:
    ManualAnimationClock clock;
    test::DictationHarness h;
};

// Every notification the coordinator sends is checked as it arrives: only the state and the
// levels reach the view.
TEST_F(DictationOverlayContainerTest, RepaintsOnStateAndLevelChangesOnly)
{
    // Built before the test's own observer is added: the revision check below works only if the
    // container has already handled a change when that observer sees it.
    DictationOverlayViewContainer container(*h.coordinator, nullptr, &clock);
    auto &view = container.view();
    int revision = view.inputRevision();
    std::vector<DictationCoordinator::Change> repainted, ignored;
    h.coordinator->addObserver([&](DictationCoordinator::Change change) {
        (view.inputRevision() != revision ? repainted : ignored).push_back(change);
        // Taken anew after each notification, so a change is judged only by what happened since
        // the one before.
        revision = view.inputRevision();
    });
    using Change = DictationCoordinator::Change;

    h.start();
    h.beginRecording();
    EXPECT_EQ(view.state(), DictationState::recording());
    h.recorder.rmsStream()->send(-20.f);
    // The level comes through the recorder's stream, so the test waits for it to arrive in the
    // view.
    ASSERT_TRUE(h.until([&] { return view.rms() == std::vector<float>{-20.f}; }));

    h.coordinator->setSuppressPaste(true);
    h.coordinator->setMicDiagnostics(MicDiagnostics{});
    h.recorder.buffer = test::tone(1.0);
    h.complete(std::move(h.toggle()));
    ASSERT_TRUE(h.stateIs(DictationState::idle()));
    EXPECT_FALSE(h.coordinator->lastText().empty());

    for (auto change : repainted) {
        EXPECT_TRUE(change == Change::State || change == Change::RmsHistory) << int(change);
    }
    // Without these two checks the loop below would also pass on an empty list.
    EXPECT_NE(std::find(ignored.begin(), ignored.end(), Change::LastText), ignored.end());
    EXPECT_NE(std::find(ignored.begin(), ignored.end(), Change::SuppressPaste), ignored.end());
    // The converse of the first loop: no state or level change may leave the revision as it was.
    for (auto change : ignored) {
        EXPECT_FALSE(change == Change::State || change == Change::RmsHistory) << int(change);
    }
    EXPECT_EQ(view.state(), DictationState::idle());
}

TEST_F(DictationOverlayContainerTest, AnimatesOnlyWhileThePanelIsUp)
{
    DictationOverlayPanel panel(&clock);
    panel.showDictation(*h.coordinator);
    // The view is created inside the panel, so it is looked up by type among the window's
    // children.
    auto *view = panel.panel().findChild<DictationOverlayView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isAnimating());
    panel.show();
    EXPECT_TRUE(view->isAnimating());
    panel.hide();
    // Runs the whole fade-out, since the panel stays visible until it ends.
    clock.advance(0.3);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(view->isAnimating());
}

} // namespace
} // namespace sayvelo
