// The outline of a chat bubble: rounded, with a tighter top corner on the avatar's side.
#pragma once

#include <QPainterPath>
#include <QRectF>

namespace sayvelo {

/// The bubble outline for `rect`: radius 14 everywhere except the top corner next to the avatar
/// (top right for the user, top left otherwise), which has radius 4. Radii are not clamped.
/// Pure; main thread only (Qt paths).
struct BubbleShape {
    static constexpr double kRadius = 14;
    static constexpr double kTightRadius = 4;

    bool isUser = false;
    QPainterPath path(const QRectF &rect) const;
};

} // namespace sayvelo
