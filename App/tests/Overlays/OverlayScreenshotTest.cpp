// Pictures of the panels as a user sees them, for a person to look at.
#include "OverlayTestSupport.hpp"

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Overlays/FloatingPanel.hpp>
#include <Overlays/TranscriptionPreviewOverlay.hpp>

#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

TEST(OverlayScreenshots, TranscriptionPreview)
{
    test::overlayApplication();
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
