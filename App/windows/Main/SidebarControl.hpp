// The common ground of the sidebar's custom-drawn controls.
#pragma once

#include <QAbstractButton>

namespace sayvelo {

/// A button of the sidebar with an expanded and a collapsed form, taking focus by Tab only and
/// showing its focus ring only when the keyboard put it there. Main thread only; owned by its
/// Qt parent.
class SidebarControl : public QAbstractButton {
    Q_OBJECT
public:
    /// Named `objectName` for tests and accessibility tools.
    SidebarControl(const QString &objectName, QWidget *parent);

    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    QSize minimumSizeHint() const override;

protected:
    /// Whether the control should draw its focus ring now.
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }
    void focusInEvent(QFocusEvent *event) override;

private:
    bool m_collapsed = false;
    bool m_keyboardFocus = false;
};

} // namespace sayvelo
