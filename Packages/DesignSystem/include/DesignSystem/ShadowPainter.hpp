// Paints a two-layer drop shadow under a rounded shape.
#pragma once

#include "DesignSystem/Shadow.hpp"

#include <QRectF>

class QPainter;

namespace sayvelo {

/// Paints the shadow of the continuous rounded rectangle `shape` (radius `cornerRadius`) with
/// `style`, in the painter's coordinates, before the shape itself is drawn. The blurred mask
/// is our own (Qt's graphics effects allow a single shadow per widget) and is cached by size,
/// radius, style and device pixel ratio, so repainting a hovered button costs one blit.
/// Main thread only. Only pixels inside the painter's device show: widgets reserve room for
/// the shadow with `ShadowStyle::extent()`.
void paintShadow(QPainter &painter, const QRectF &shape, double cornerRadius,
                 const ShadowStyle &style);

} // namespace sayvelo
