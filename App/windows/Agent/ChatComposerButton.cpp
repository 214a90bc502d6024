// The composer button's looks.
#include "Agent/ChatComposerButton.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <LocalizationKit/L10n.hpp>

#include <QPainter>

#include <cmath>

namespace sayvelo {

// Paints a round button as Send or Cancel, a kind fixed at construction. The colour and opacity
// methods derive the look from the kind and the blocked flag, and paintEvent asks them on each
// paint. Blocking changes the flag and the enabled state together, then requests a repaint, so the
// look follows whether the button can be pressed.
ChatComposerButton::ChatComposerButton(Kind kind, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind)
{
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    if (m_kind == Kind::Cancel) {
        setToolTip(QString::fromStdString(L10n::Common::cancel()));
        setAccessibleName(toolTip());
    } else {
        setAccessibleName(QStringLiteral("Send"));
    }
}

void ChatComposerButton::setBlocked(bool blocked)
{
    // Cancel ignores the call, so blocking never disables it; an unchanged value returns before
    // any repaint.
    if (m_kind == Kind::Cancel || blocked == m_blocked) {
        return;
    }
    m_blocked = blocked;
    setEnabled(!blocked);
    update();
}

QColor ChatComposerButton::fillColor() const
{
    if (m_kind == Kind::Cancel || m_blocked) {
        return SayveloColor::paperElevated.color();
    }
    return SayveloColor::tan.color();
}

QColor ChatComposerButton::glyphColor() const
{
    if (m_kind == Kind::Cancel || m_blocked) {
        return SayveloColor::muted.color();
    }
    return SayveloColor::ink.color();
}

double ChatComposerButton::drawnOpacity() const
{
    return m_kind == Kind::Send && m_blocked ? 0.7 : 1.0;
}

void ChatComposerButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(SayveloColor::hairline.color(), 1));
    painter.setBrush(fillColor());
    painter.drawEllipse(circle);
    if (m_kind == Kind::Cancel) {
        // Centres a 12-unit square: in the 34-unit button it spans 11 to 23 both ways.
        const QRectF square(width() / 2.0 - 6, height() / 2.0 - 6, 12, 12);
        painter.fillPath(continuousRoundedRect(square, 3), glyphColor());
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Requested in device pixels and scaled back when drawn: at ratio 1.25 the request is 20, and
    // a 20-pixel pixmap covers 16 units.
    const auto arrow =
        SymbolIcon::pixmap(QStringLiteral("arrow.up"), int(std::lround(16 * ratio)), glyphColor(), ratio);
    if (!arrow.isNull()) {
        const QSizeF size = QSizeF(arrow.size()) / ratio;
        painter.drawPixmap(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                                  size),
                           arrow, QRectF(arrow.rect()));
    }
}

} // namespace sayvelo
