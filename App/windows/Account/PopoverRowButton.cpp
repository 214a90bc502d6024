// Painting a popover row.
#include "Account/PopoverRowButton.hpp"

#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QFontMetrics>
#include <QPainter>

namespace sayvelo {

// Paints a whole row by itself and leaves press and click handling to QAbstractButton. sizeHint
// and paintEvent both add up the look's padding, symbol column and spacing, so a change to one
// must be matched in the other. Hover is tracked in m_hovered by the enter and leave handlers,
// which request a repaint.
PopoverRowButton::PopoverRowButton(const QString &symbol, const QString &label, Look look,
                                   QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_look(std::move(look))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QSize PopoverRowButton::sizeHint() const
{
    const QFontMetrics metrics(m_look.font);
    // The taller of text and symbol decides: a symbol of 13 asks for at least 15 pixels before
    // padding.
    const int height = std::max(metrics.height(), int(m_look.symbolSize) + 2);
    return {m_look.padding.left() + m_look.symbolColumn + m_look.spacing +
                metrics.horizontalAdvance(text()) + m_look.padding.right(),
            m_look.padding.top() + height + m_look.padding.bottom()};
}

void PopoverRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A press wins over hover, so the tint goes from 0.08 to 0.14.
    if (isDown() || m_hovered) {
        painter.fillPath(continuousRoundedRect(QRectF(rect()), m_look.highlightRadius),
                         m_look.color.withOpacity(isDown() ? 0.14 : 0.08).color());
    }
    const QRect inner = rect().marginsRemoved(m_look.padding);
    const int size = qRound(m_look.symbolSize);
    const QPixmap symbol =
        SymbolIcon::pixmap(m_symbol, size, m_look.color.color(), devicePixelRatioF());
    if (!symbol.isNull()) {
        // Centres the symbol in its column: size 13 in a column of 18 starts (18 - 13) / 2 = 2
        // pixels in. Without a pixmap the column stays empty and the label keeps its place.
        const int x = inner.left() + (m_look.symbolColumn - size) / 2;
        painter.drawPixmap(QPoint(x, inner.center().y() - size / 2 + 1), symbol);
    }
    painter.setPen(m_look.color.color());
    painter.setFont(m_look.font);
    const QRect textRect = inner.adjusted(m_look.symbolColumn + m_look.spacing, 0, 0, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(m_look.font).elidedText(text(), Qt::ElideRight, textRect.width()));
}

void PopoverRowButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PopoverRowButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace sayvelo
