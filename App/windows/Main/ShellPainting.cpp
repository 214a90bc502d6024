// Painting helpers shared by the sidebar's controls and the Coming Soon card.
#include "Main/ShellPainting.hpp"

#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace sayvelo {

// Draws and measures symbols and text for hand-painted controls. The two measuring helpers round
// up to whole pixels for integer size hints, while drawing works in fractions. drawTextLine leaves
// its font and pen set on the painter, whereas drawFocusRing puts back what it found.
void drawSymbol(QPainter &painter, const QWidget &widget, const QString &symbol, int size,
                const QColor &color, const QPointF &centre)
{
    const QPixmap pixmap = SymbolIcon::pixmap(symbol, size, color, widget.devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - size / 2.0, centre.y() - size / 2.0), pixmap);
}

qreal drawTextLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                   const QColor &color, Qt::Alignment alignment)
{
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(alignment) | Qt::TextSingleLine, shown);
    // Measured after eliding, so a caller can place something right behind the visible text.
    return metrics.horizontalAdvance(shown);
}

int textWidth(const QFont &font, const QString &text)
{
    // Rounding 41.2 down to 41 would give drawTextLine a rectangle narrower than the text and
    // bring on the ellipsis.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

int lineHeight(const QFont &font)
{
    return int(std::ceil(QFontMetricsF(font).height()));
}

void drawFocusRing(QPainter &painter, const QRectF &rect, double radius, const QColor &color)
{
    painter.save();
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    painter.restore();
}

} // namespace sayvelo
