// Collapsed form and keyboard focus of the sidebar's controls.
#include "Main/SidebarControl.hpp"

#include <QFocusEvent>

namespace sayvelo {

SidebarControl::SidebarControl(const QString &objectName, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void SidebarControl::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed) {
        return;
    }
    m_collapsed = collapsed;
    updateGeometry();
    update();
}

QSize SidebarControl::minimumSizeHint() const
{
    // Any width: the column's width is the shell's to choose, texts are cut off to fit.
    return QSize(0, sizeHint().height());
}

void SidebarControl::focusInEvent(QFocusEvent *event)
{
    // A window coming to the front focuses its first control; only Tab shows the ring.
    m_keyboardFocus =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

} // namespace sayvelo
