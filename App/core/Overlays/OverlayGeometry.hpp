// Where the floating panels go on the screens, in the window system's y-down coordinates.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace sayvelo {

/// A point in screen coordinates (x to the right, y downwards).
struct OverlayPoint {
    double x = 0;
    double y = 0;
    friend constexpr bool operator==(const OverlayPoint &, const OverlayPoint &) = default;
};

/// A rectangle in screen coordinates: its top-left corner and its size.
struct OverlayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    /// Whether the two share any area (touching edges do not count).
    bool intersects(const OverlayRect &other) const
    {
        return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
    }
    /// Half-open: the left and top edges are inside, the right and bottom edges are not, so
    /// every pixel of a row of screens belongs to exactly one of them.
    bool contains(OverlayPoint p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
    friend constexpr bool operator==(const OverlayRect &, const OverlayRect &) = default;
};

/// The panel sizes, in device-independent pixels.
inline constexpr double kDictationPanelWidth = 540;
inline constexpr double kDictationPanelHeight = 82;
inline constexpr double kPreviewPanelWidth = 380;
inline constexpr double kPreviewPanelHeight = 120;
inline constexpr double kMeetingNotifierWidth = 360;
inline constexpr double kMeetingNotifierHeight = 150;
inline constexpr double kUpdateNotifierWidth = 340;
inline constexpr double kUpdateNotifierHeight = 100;

/// The gap between the bottom of a screen's available area and a panel's bottom edge.
inline constexpr double kPanelBottomGap = 80;
/// The gap between the right of the available area and the preview's right edge.
inline constexpr double kPreviewRightGap = 24;
/// The gap between the preview and the dictation panel when the card has to stand above it.
inline constexpr double kPreviewPanelGap = 12;

/// The index of the first screen in `screenFrames` whose frame holds `pointer`; else
/// `primary` (none when no screen is attached). Any thread.
std::optional<std::size_t> screenIndexForPointer(std::span<const OverlayRect> screenFrames,
                                                 OverlayPoint pointer,
                                                 std::optional<std::size_t> primary);

/// The dictation panel's top-left corner: centred on `available` (a screen's area left free by
/// panels and docks), its bottom edge 80 above the available area's bottom. Any thread.
OverlayPoint dictationPanelOrigin(const OverlayRect &available, double panelWidth,
                                  double panelHeight);

/// The preview card's frame: 380 wide and `height` high (120 unless its text needs more), 24
/// from the right and 80 above the bottom of `available`. On an area too narrow for the card
/// beside the dictation panel's place there, it stands 12 above that place instead, so it never
/// covers the panel. Any thread.
OverlayRect previewPanelFrame(const OverlayRect &available, double height = kPreviewPanelHeight);

} // namespace sayvelo
