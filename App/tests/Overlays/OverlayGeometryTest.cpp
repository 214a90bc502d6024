// Which screen a panel goes to and where on it.
#include "Overlays/OverlayGeometry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sayvelo {
namespace {

TEST(OverlayGeometry, PicksTheScreenUnderThePointerElseThePrimary)
{
    // A 1280 × 800 primary screen with a 1920 × 1080 screen to its right.
    const std::vector<OverlayRect> two = {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
    const std::vector<OverlayRect> one = {{0, 0, 1280, 800}};
    struct Case {
        const char *name;
        std::vector<OverlayRect> screens;
        OverlayPoint pointer;
        std::optional<std::size_t> primary;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"inside the only screen", one, {640, 400}, 0, 0},
        {"top-left corner is inside", one, {0, 0}, 0, 0},
        {"right edge falls back to the primary", one, {1280, 10}, 0, 0},
        {"beyond every screen falls back to the primary", two, {5000, 5000}, 0, 0},
        {"on the secondary screen", two, {1300, 900}, 0, 1},
        {"the screen under the pointer, not the primary", two, {10, 10}, 1, 0},
        {"shared edge belongs to the right-hand screen", two, {1280, 100}, 0, 1},
        {"below the shorter primary is on no screen", two, {100, 900}, 1, 1},
        {"no screen attached", {}, {10, 10}, std::nullopt, std::nullopt},
        {"a stale primary index is no screen", one, {5000, 0}, 3, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(screenIndexForPointer(c.screens, c.pointer, c.primary), c.expected) << c.name;
    }
}

TEST(OverlayGeometry, DictationPanelSitsCentredEightyAboveTheBottomOfTheAvailableArea)
{
    struct Case {
        const char *name;
        OverlayRect available;
        OverlayPoint expected;
    };
    const Case cases[] = {
        {"single screen", {0, 0, 1280, 800}, {370, 638}},
        // A secondary screen right of the primary with a 40 pixel dock along its bottom.
        {"secondary screen with a dock", {1280, 0, 1920, 1040}, {1280 + 690, 878}},
        {"screen above the primary", {0, -1080, 1920, 1080}, {690, -162}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dictationPanelOrigin(c.available, kDictationPanelWidth, kDictationPanelHeight),
                  c.expected)
            << c.name;
    }
}

TEST(OverlayGeometry, PreviewSitsInTheBottomRightCornerOfTheAvailableArea)
{
    EXPECT_EQ(previewPanelFrame({1280, 24, 1920, 1016}), (OverlayRect{2796, 840, 380, 120}));
    EXPECT_EQ(previewPanelFrame({0, 0, 1440, 900}), (OverlayRect{1036, 700, 380, 120}));
    // A taller card grows upwards, its bottom staying 80 above the bottom of the area.
    EXPECT_EQ(previewPanelFrame({0, 0, 1920, 1080}, 128), (OverlayRect{1516, 872, 380, 128}));
}

// 1280 wide, the corner would cover the panel's right end: the card stands 12 above the panel.
TEST(OverlayGeometry, PreviewNeverCoversTheDictationPanel)
{
    EXPECT_EQ(previewPanelFrame({0, 0, 1280, 800}), (OverlayRect{876, 506, 380, 120}));
    EXPECT_EQ(previewPanelFrame({0, 0, 1280, 800}, 128), (OverlayRect{876, 498, 380, 128}));
    EXPECT_EQ(previewPanelFrame({0, 24, 1300, 744}), (OverlayRect{896, 474, 380, 120}));
    // 1366 wide the card just clears the panel and keeps its corner.
    EXPECT_EQ(previewPanelFrame({0, 24, 1366, 744}), (OverlayRect{962, 568, 380, 120}));
    for (double width = 600; width <= 2560; width += 2) {
        const OverlayRect area{0, 0, width, 800};
        const OverlayPoint origin =
            dictationPanelOrigin(area, kDictationPanelWidth, kDictationPanelHeight);
        const OverlayRect panel{origin.x, origin.y, kDictationPanelWidth, kDictationPanelHeight};
        EXPECT_FALSE(previewPanelFrame(area).intersects(panel)) << width;
    }
}

} // namespace
} // namespace sayvelo
