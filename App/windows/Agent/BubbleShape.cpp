// Bubble outline.
#include "Agent/BubbleShape.hpp"

namespace sayvelo {

// Walks the outline clockwise from the top edge, just past the top-left corner, joining four
// straight edges with quarter arcs. Each line ends exactly where the next arc starts, because
// arcTo would otherwise draw a connecting segment.
QPainterPath BubbleShape::path(const QRectF &rect) const
{
    const double topLeft = isUser ? kRadius : kTightRadius;
    const double topRight = isUser ? kTightRadius : kRadius;
    const double r = kRadius;
    // Qt measures arc angles counter-clockwise with y up; the outline runs clockwise on screen.
    QPainterPath path;
    path.moveTo(rect.left() + topLeft, rect.top());
    path.lineTo(rect.right() - topRight, rect.top());
    // For a user bubble 100 wide at the origin, the top edge stops at x = 96 and this arc ends at
    // (100, 4).
    path.arcTo(QRectF(rect.right() - 2 * topRight, rect.top(), 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - r);
    path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(rect.left() + r, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    path.lineTo(rect.left(), rect.top() + topLeft);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace sayvelo
