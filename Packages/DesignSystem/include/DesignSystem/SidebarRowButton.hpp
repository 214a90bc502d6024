// The navigation row of the application's sidebars.
#pragma once

#include <QAbstractButton>

namespace sayvelo {

class Transition;

/// A sidebar row on the brown sidebar palette. Expanded: icon, label, flexible space and a
/// pink count badge (only when the count is 1 or more), on a rounded highlight; the whole row,
/// its empty stretch included, takes clicks. Collapsed: the icon alone in a 36-pixel square
/// centred in the row; label and badge are never shown. A row is lit when selected or hovered:
/// bright text, and a full (selected) or half-strength (hovered) surface fill; changes of
/// either fade over 0.15 s. Texts are shown verbatim. Main thread only; owned by its Qt parent.
class SidebarRowButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRowButton(const QString &icon, const QString &label, bool isSelected = false,
                     bool isCollapsed = false, qint64 badgeCount = 0, QWidget *parent = nullptr);

    /// The SymbolIcon name of the icon (QAbstractButton's own `icon()` stays unused).
    QString iconSymbol() const { return m_icon; }
    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    qint64 badgeCount() const { return m_badgeCount; }
    void setBadgeCount(qint64 count);
    bool isHovered() const { return m_hovered; }

    /// Whether the label is drawn (expanded rows only).
    bool isLabelShown() const { return !m_collapsed; }
    /// The badge's text, or empty when no badge is drawn.
    QString badgeText() const;
    /// The background fill and the icon/label colour as drawn now.
    QColor backgroundColor() const;
    QColor foregroundColor() const;
    /// The highlighted shape (the row, or the 36-pixel square when collapsed).
    QRectF backgroundRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QSize badgeSize() const;

    QString m_icon;
    QString m_label;
    bool m_selected;
    bool m_collapsed;
    qint64 m_badgeCount;
    bool m_hovered = false;
    Transition *m_hover = nullptr;
    Transition *m_selection = nullptr;
};

} // namespace sayvelo
