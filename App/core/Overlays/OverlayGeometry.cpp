// Screen choice and panel placement.
#include "Overlays/OverlayGeometry.hpp"

namespace sayvelo {

std::optional<std::size_t> screenIndexForPointer(std::span<const OverlayRect> screenFrames,
                                                 OverlayPoint pointer,
                                                 std::optional<std::size_t> primary)
{
    for (std::size_t i = 0; i < screenFrames.size(); ++i) {
        if (screenFrames[i].contains(pointer)) {
            return i;
        }
    }
    if (primary && *primary < screenFrames.size()) {
        return primary;
    }
    return std::nullopt;
}

OverlayPoint dictationPanelOrigin(const OverlayRect &available, double panelWidth,
                                  double panelHeight)
{
    const double midX = available.x + available.width / 2;
    return {midX - 0.5 * panelWidth, available.bottom() - kPanelBottomGap - panelHeight};
}

OverlayRect previewPanelFrame(const OverlayRect &available, double height)
{
    OverlayRect card{available.right() - kPreviewPanelWidth - kPreviewRightGap,
                     available.bottom() - kPanelBottomGap - height, kPreviewPanelWidth, height};
    // The card shows right after a paste, while the panel is still up; on a narrow screen
    // (1280 wide, say) the corner overlaps the panel's right end.
    const OverlayPoint origin =
        dictationPanelOrigin(available, kDictationPanelWidth, kDictationPanelHeight);
    const OverlayRect panel{origin.x, origin.y, kDictationPanelWidth, kDictationPanelHeight};
    if (card.intersects(panel)) {
        card.y = panel.y - kPreviewPanelGap - height;
    }
    return card;
}

} // namespace sayvelo
