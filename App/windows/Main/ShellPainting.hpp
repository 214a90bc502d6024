// Small painting helpers of the main window's custom-drawn controls.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace sayvelo {

/// Draws the symbol `symbol` `size` pixels square in `color`, centred on `centre`.
void drawSymbol(QPainter &painter, const QWidget &widget, const QString &symbol, int size,
                const QColor &color, const QPointF &centre);

/// Draws `text` on one line inside `rect` in `font` and `color`, aligned by `alignment` and cut
/// off with an ellipsis when it does not fit. Returns the width the drawn text takes.
qreal drawTextLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                   const QColor &color, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

/// The width `text` takes in `font`, rounded up.
int textWidth(const QFont &font, const QString &text);
/// The height of one line of `font`.
int lineHeight(const QFont &font);

/// The one-pixel focus ring keyboard users see around a focused sidebar control.
void drawFocusRing(QPainter &painter, const QRectF &rect, double radius, const QColor &color);

} // namespace sayvelo
