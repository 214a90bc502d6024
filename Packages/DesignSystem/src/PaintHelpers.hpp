// Small painting helpers shared by the custom-painted controls.
#pragma once

#include <QColor>
#include <QPen>

namespace sayvelo {

/// `from` blended towards `to` by `t` in [0, 1], opacity included.
QColor mixColors(const QColor &from, const QColor &to, double t);
/// A pen of `width` in `color` with flat caps and miter joins (miter limit 10), the outline pen
/// of every stroked shape.
QPen outlinePen(const QColor &color, double width);

} // namespace sayvelo
