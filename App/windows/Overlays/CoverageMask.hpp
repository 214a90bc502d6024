// Exact-area coverage of filled outlines, blended straight into an image's pixels.
#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRgb>

#include <span>
#include <vector>

class QImage;

namespace sayvelo {

/// How much of each pixel a closed outline covers (non-zero winding, antialiased), computed as
/// the exact area per pixel, and the blending of that coverage into an ARGB32 premultiplied
/// image with the raster engine's source-over arithmetic. It stands in for QPainter where a
/// long, thin shape is redrawn every frame: Qt's stroker and rasteriser spend about a
/// millisecond on each 240-point wave line, this takes a few tens of microseconds and covers
/// the same area to within a level or two of alpha. Main thread only; owned by its user.
class CoverageMask {
public:
    /// Rasterises `outline` (closed, in device pixels) where it lies within `clip`; replaces
    /// what an earlier call held. An outline with a coordinate that is not finite covers
    /// nothing.
    void fill(std::span<const QPointF> outline, const QRect &clip);

    /// The pixels the last outline touches, within the clip it was given.
    QRect bounds() const { return m_area; }

    /// Paints `premultiplied` over `target` (ARGB32 premultiplied) where the outline covers it.
    void blendColour(QImage &target, QRgb premultiplied) const;
    /// Paints the outline over `target` with the colour of each column taken from `columns`,
    /// a one-row ARGB32 premultiplied image at least as wide as the target: a horizontal
    /// gradient as QPainter computes it.
    void blendColumns(QImage &target, const QImage &columns) const;

private:
    template <typename Blend> void forEachCovered(QImage &target, Blend blend) const;
    void addEdge(QPointF from, QPointF to);

    QRect m_area;
    int m_stride = 0;
    std::vector<float> m_cells;
};

/// The outline of a polyline stroked `halfWidth` to each side with round caps, as one closed
/// polygon. Joins are mitred along the bisector, which on a smooth curve of short segments
/// (turning a degree or two per point) is the round join to well under a hundredth of a pixel.
QPolygonF roundCappedStroke(std::span<const QPointF> points, double halfWidth);

} // namespace sayvelo
