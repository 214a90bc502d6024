// The rounded shapes every component draws: continuous-corner rectangles and capsules.
#pragma once

#include <QPainterPath>
#include <QRectF>

namespace sayvelo {

/// A rounded rectangle whose corners ease into the straight edges (a smoothed, "continuous"
/// curve rather than a quarter circle). The radius is clamped to half the short side; when
/// the smoothed corner would not fit, the corner falls back to a circular arc of that radius,
/// so a large radius yields a capsule. A radius of 0 gives square corners.
QPainterPath continuousRoundedRect(const QRectF &rect, double radius);

/// A capsule: a rectangle with half-circle ends along its long side (any radius, including
/// `Radii::capsule`, clamps to half the short side).
QPainterPath capsulePath(const QRectF &rect);

/// The largest radius `rect` can carry: half its short side.
double clampedRadius(const QRectF &rect, double radius);

} // namespace sayvelo
