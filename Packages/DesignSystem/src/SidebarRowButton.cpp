// The sidebar row.
#include "DesignSystem/SidebarRowButton.hpp"
#include "DesignSystem/FontDesign.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/Shapes.hpp"
#include "DesignSystem/SymbolIcon.hpp"
#include "DesignSystem/Transition.hpp"
#include "PaintHelpers.hpp"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace sayvelo {

namespace {
constexpr int kPadX = 10;
constexpr int kPadY = 8;
constexpr int kGap = 6;
constexpr int kIconFrame = 18;
constexpr int kIconExpanded = 14;
constexpr int kIconCollapsed = 16;
constexpr int kSquare = 36;
constexpr double kRadiusExpanded = 8;
constexpr double kRadiusCollapsed = 14;

// Shared by sizeHint and paintEvent, so the label is measured in the same weight it is drawn in.
QFont labelFont(bool selected)
{
    return systemFont(13, selected ? QFont::Medium : QFont::Normal);
}
QFont badgeFont()
{
    return systemFont(10, QFont::Bold);
}
} // namespace

SidebarRowButton::SidebarRowButton(const QString &icon, const QString &label, bool isSelected,
                                   bool isCollapsed, qint64 badgeCount, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_label(label), m_selected(isSelected),
      m_collapsed(isCollapsed), m_badgeCount(badgeCount)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    // The label is painted, not set as button text: name the row for screen readers, also
    // when collapsed to its icon.
    setAccessibleName(label);
    m_hover = new Transition(0, this);
    // Starts at its end value, so a row created as selected appears at once instead of fading in.
    m_selection = new Transition(isSelected ? 1 : 0, this);
    for (Transition *t : {m_hover, m_selection})
        connect(t, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
}

void SidebarRowButton::setSelected(bool selected)
{
    // Without this check a repeated call would start the animation and a new layout pass for
    // nothing.
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_selection->animateTo(selected ? 1 : 0, kHoverMotion);
    // The selected label uses a heavier weight, so the preferred width can change along with the
    // colour.
    updateGeometry();
    update();
}

void SidebarRowButton::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    // Collapsing changes the size hint and the geometry painted. The switch is immediate here;
    // only selection and hover are animated.
    updateGeometry();
    update();
}

void SidebarRowButton::setBadgeCount(qint64 count)
{
    m_badgeCount = count;
    updateGeometry();
    update();
}

QString SidebarRowButton::badgeText() const
{
    // An empty text is the one signal for "no badge": badgeSize turns it into an empty size, which
    // sizeHint and paintEvent both test. Zero and negative counts therefore show nothing.
    if (m_collapsed || m_badgeCount < 1)
        return {};
    return QString::number(m_badgeCount);
}

QSize SidebarRowButton::badgeSize() const
{
    const QString text = badgeText();
    if (text.isEmpty())
        return {};
    const QFontMetrics metrics(badgeFont());
    // The text gets 5 pixels of room at each side and 1 above and below.
    return QSize(metrics.horizontalAdvance(text) + 2 * 5, metrics.height() + 2 * 1);
}

QColor SidebarRowButton::backgroundColor() const
{
    // Selected wins over hovered: a row that is both shows the full fill.
    const double strength = std::max(m_selection->value(), 0.5 * m_hover->value());
    return SayveloColor::sidebarSurface.withOpacity(std::clamp(strength, 0.0, 1.0)).color();
}

QColor SidebarRowButton::foregroundColor() const
{
    // Unlike the fill, the foreground is fully lit by hover alone.
    const double lit = std::max(m_selection->value(), m_hover->value());
    return mixColors(SayveloColor::sidebarForegroundMuted, SayveloColor::sidebarForeground, lit);
}

QRectF SidebarRowButton::backgroundRect() const
{
    if (m_collapsed) {
        // The centre is taken from a QRectF because QRect::center() rounds to whole pixels, which
        // would put the square off by half a pixel at even sizes.
        const QPointF centre = QRectF(rect()).center();
        return QRectF(centre.x() - kSquare / 2.0, centre.y() - kSquare / 2.0, kSquare, kSquare);
    }
    return QRectF(rect());
}

QSize SidebarRowButton::sizeHint() const
{
    if (m_collapsed)
        return QSize(kSquare, kSquare);
    const QFontMetrics metrics(labelFont(m_selected));
    const QSize badge = badgeSize();
    // Mirrors the layout in paintEvent. A label 60 wide asks for 10 + 18 + 6 + 60 + 10 = 104, and
    // a badge 20 wide raises that to 130.
    int width = kPadX + kIconFrame + kGap + metrics.horizontalAdvance(m_label) + kPadX;
    if (!badge.isEmpty())
        width += kGap + badge.width();
    // Without a badge, badge.height() is -1 from the default QSize, which cannot win the maximum.
    const int content = std::max({metrics.height(), kIconExpanded, badge.height()});
    return QSize(width, content + 2 * kPadY);
}

QSize SidebarRowButton::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // An expanded row may shrink to its padded icon, 10 + 18 + 10 = 38 wide, because paintEvent
    // elides the label. The height is not reduced.
    return QSize(m_collapsed ? kSquare : kPadX + kIconFrame + kPadX, hint.height());
}

bool SidebarRowButton::hitButton(const QPoint &pos) const
{
    // Tests the centre of the pixel. In a collapsed row 60 wide the square spans 12 to 48: pixel
    // 12 counts as 12.5 and hits, pixel 48 counts as 48.5 and misses. Clicks beside the square do
    // not press the button.
    return backgroundRect().contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void SidebarRowButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    m_hover->animateTo(1, kHoverMotion);
    QAbstractButton::enterEvent(event);
}

void SidebarRowButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_hover->animateTo(0, kHoverMotion);
    QAbstractButton::leaveEvent(event);
}

void SidebarRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF background = backgroundRect();
    // Fill and focus outline use the same path, so the outline follows the corners in both states.
    const QPainterPath shape =
        continuousRoundedRect(background, m_collapsed ? kRadiusCollapsed : kRadiusExpanded);
    painter.fillPath(shape, backgroundColor());
    if (hasFocus())
        painter.strokePath(shape, outlinePen(SayveloColor::sidebarForegroundTertiary, 1));
    const QColor foreground = foregroundColor();

    if (m_collapsed) {
        const QPixmap icon =
            SymbolIcon::pixmap(m_icon, kIconCollapsed, foreground, devicePixelRatioF());
        painter.drawPixmap(
            background.center() - QPointF(kIconCollapsed / 2.0, kIconCollapsed / 2.0), icon);
        // A collapsed row is only its icon; the badge and label steps below belong to the expanded
        // layout.
        return;
    }

    const double midY = background.center().y();
    const QPixmap icon = SymbolIcon::pixmap(m_icon, kIconExpanded, foreground, devicePixelRatioF());
    painter.drawPixmap(
        QPointF(kPadX + (kIconFrame - kIconExpanded) / 2.0, midY - kIconExpanded / 2.0), icon);

    const QSize badge = badgeSize();
    const double labelLeft = kPadX + kIconFrame + kGap;
    // The label may run to the right padding unless a badge takes that space. In a row 200 wide a
    // badge 20 wide starts at 170, the label ends at 164, and with its start at 34 it gets 130.
    double labelRight = width() - kPadX;
    if (!badge.isEmpty()) {
        const QRectF badgeRect(width() - kPadX - badge.width(), midY - badge.height() / 2.0,
                               badge.width(), badge.height());
        painter.fillPath(capsulePath(badgeRect), SayveloColor::accentPink.color());
        painter.setFont(badgeFont());
        painter.setPen(Qt::white);
        painter.drawText(badgeRect, Qt::AlignCenter, badgeText());
        labelRight = badgeRect.left() - kGap;
    }
    // The badge set its own font and pen, so both are set again here, before the elision measures
    // with the painter's font.
    painter.setFont(labelFont(m_selected));
    painter.setPen(foreground);
    // The width is held at zero or more, since a very narrow row can put the right limit left of
    // the label's start.
    const QRectF labelRect(labelLeft, 0, std::max(0.0, labelRight - labelLeft), height());
    const QString text =
        QFontMetrics(painter.font()).elidedText(m_label, Qt::ElideRight, int(labelRect.width()));
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

} // namespace sayvelo
