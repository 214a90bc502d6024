// The plain sidebar item.
#include "DesignSystem/SidebarNavItem.hpp"
#include "DesignSystem/SayveloType.hpp"
#include "DesignSystem/Shapes.hpp"
#include "DesignSystem/SymbolIcon.hpp"
#include "DesignSystem/Transition.hpp"
#include "PaintHelpers.hpp"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace sayvelo {

namespace {
constexpr int kPadX = 8;
constexpr int kPadY = 6;
constexpr int kGap = 12;
constexpr int kIcon = 14;
// The icon is centred in a frame wider than itself, so the label starts at x = 8 + 18 + 12 = 38.
constexpr int kIconFrame = 18;
constexpr EaseInOut kItemHover{0.12};
} // namespace

SidebarNavItem::SidebarNavItem(const QString &systemImage, const QString &label, bool isSelected,
                               QWidget *parent)
    : QAbstractButton(parent), m_systemImage(systemImage), m_label(label), m_selected(isSelected)
{
    setFont(SayveloType::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(label); // the label is painted, not the button's text
    // Starts at 0, not hovered, and is owned by this widget. Each new value only schedules a
    // repaint; the colour functions read the current value when painting.
    m_hover = new Transition(0, this);
    connect(m_hover, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
}

void SidebarNavItem::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QColor SidebarNavItem::backgroundColor() const
{
    // Selection replaces the hover tint instead of adding to it, so a selected item looks the same
    // with or without the pointer over it.
    if (m_selected) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.18f);
        return accent;
    }
    // Neutral grey whose alpha grows with the hover value to at most 0.08; at rest it is fully
    // transparent.
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f, float(0.08 * m_hover->value()));
}

QColor SidebarNavItem::foregroundColor() const
{
    const QColor primary = palette().color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.55f);
    // Unselected text fades from 55 percent alpha to the full text colour as the hover value goes
    // from 0 to 1.
    return m_selected ? primary : mixColors(secondary, primary, m_hover->value());
}

QSize SidebarNavItem::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The widths must match the offsets in paintEvent, which does not shorten the label. A label
    // 40 wide asks for 8 + 18 + 12 + 40 + 8 = 86.
    return QSize(kPadX + kIconFrame + kGap + metrics.horizontalAdvance(m_label) + kPadX,
                 std::max(metrics.height(), kIcon) + 2 * kPadY);
}

void SidebarNavItem::enterEvent(QEnterEvent *event)
{
    // Enter and leave only set the target; the transition then drives the repaints through
    // valueChanged.
    m_hover->animateTo(1, kItemHover);
    QAbstractButton::enterEvent(event);
}

void SidebarNavItem::leaveEvent(QEvent *event)
{
    m_hover->animateTo(0, kItemHover);
    QAbstractButton::leaveEvent(event);
}

void SidebarNavItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 6), backgroundColor());
    const QColor foreground = foregroundColor();
    const double midY = height() / 2.0;
    // The 14 pixel icon sits 2 pixels inside its 18 pixel frame, so it is drawn at x = 10. The
    // pixmap is made in the foreground colour, so it follows the label through the hover fade.
    painter.drawPixmap(QPointF(kPadX + (kIconFrame - kIcon) / 2.0, midY - kIcon / 2.0),
                       SymbolIcon::pixmap(m_systemImage, kIcon, foreground, devicePixelRatioF()));
    painter.setPen(foreground);
    painter.drawText(QRectF(kPadX + kIconFrame + kGap, 0,
                            width() - (kPadX + kIconFrame + kGap + kPadX), height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_label);
}

} // namespace sayvelo
