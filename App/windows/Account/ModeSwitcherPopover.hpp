// The Cloud/Local mode popover's content: the mode, the plan row and the switch button.
#pragma once

#include <Account/ModeSwitchController.hpp>

#include <QWidget>

class QLabel;

namespace sayvelo {

class PopoverRowButton;

/// 260 pixels wide on the sidebar colour; the height follows the content (a long description
/// wraps, never cut). Shows what the controller says and forwards the switch click; the button
/// is disabled until the stored mode has been read and while a switch runs. Main thread only;
/// owned by its popover.
class ModeSwitcherPopover : public QWidget {
    Q_OBJECT
public:
    explicit ModeSwitcherPopover(ModeSwitchController &controller, QWidget *parent = nullptr);
    ~ModeSwitcherPopover() override;

    PopoverRowButton *switchButton() const { return m_switch; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showFace();

    ModeSwitchController &m_controller;
    ModeSwitchController::ObserverId m_observer = 0;
    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_planLeft = nullptr;
    QLabel *m_planRight = nullptr;
    QLabel *m_error = nullptr;
    PopoverRowButton *m_switch = nullptr;
};

} // namespace sayvelo
