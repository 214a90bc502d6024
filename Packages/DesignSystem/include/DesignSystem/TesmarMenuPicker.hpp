// The drop-down chooser.
#pragma once

#include "DesignSystem/PickerOption.hpp"

#include <QAbstractButton>

#include <optional>

class QActionGroup;
class QMenu;

namespace sayvelo {

class Transition;

/// A flat, softly filled box showing the current choice and a chevron at its trailing end; a
/// click (or Space) opens a menu of the options and choosing one writes its tag into the
/// selection. The hovered box's border fades to the accent at half opacity over 0.15 s. With a
/// maximum width the box never grows beyond it; without one it takes all the width offered.
/// The label stays on one line. A selection that matches no option shows an empty box.
/// Main thread only; owned by its Qt parent.
class TesmarMenuPicker : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
public:
    explicit TesmarMenuPicker(PickerOptions options, std::optional<int> maxWidth = std::nullopt,
                              QWidget *parent = nullptr);

    QVariant selection() const { return m_selection; }
    /// Shows the option tagged `selection`; emits `selectionChanged` only when it changes.
    void setSelection(const QVariant &selection);
    const PickerOptions &options() const { return m_options; }
    void setOptions(PickerOptions options);

    /// The label shown in the box now (empty when nothing matches).
    QString currentLabel() const;
    /// The menu the box opens; one checkable action per option, in order.
    QMenu *menu() const { return m_menu; }
    QColor borderColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectionChanged(const QVariant &selection);

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void rebuildMenu();
    void syncChecks();
    void openMenu();

    PickerOptions m_options;
    QVariant m_selection;
    QMenu *m_menu = nullptr;
    QActionGroup *m_group = nullptr;
    Transition *m_hover = nullptr;
};

} // namespace sayvelo
