// A plain sidebar row in the desktop's own colours.
#pragma once

#include <QAbstractButton>

namespace sayvelo {

class Transition;

/// Icon, label and flexible space on a 6-pixel rounded highlight: the desktop's accent at 18 %
/// when selected, a faint gray when hovered; text in the desktop's text colour when lit, a
/// dimmed one otherwise. Hover fades over 0.12 s; the whole row takes clicks.
/// Main thread only; owned by its Qt parent.
class SidebarNavItem : public QAbstractButton {
    Q_OBJECT
public:
    SidebarNavItem(const QString &systemImage, const QString &label, bool isSelected = false,
                   QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QColor backgroundColor() const;
    QColor foregroundColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_systemImage;
    QString m_label;
    bool m_selected;
    Transition *m_hover = nullptr;
};

} // namespace sayvelo
