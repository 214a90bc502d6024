// The panel the tray icon opens: dictation state, start or stop, open the main window, quit.
#pragma once

#include <Home/QuickActionsModel.hpp>

#include <DesignSystem/ColorToken.hpp>

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace sayvelo {

class PillButton;
class StateDot;

/// A 260-pixel-wide popup: the product header, the state row with its coloured dot, the
/// dictation button, "Open Sayvelo", and "Quit" (Ctrl+Q) beside the version. Follows the
/// dictation control; "Open Sayvelo" emits `openMainWindowRequested()` and closes the panel.
/// Main thread only; owned by the tray's quick actions; borrows the control.
class QuickActionsPanel : public QWidget {
    Q_OBJECT
public:
    QuickActionsPanel(DictationControl &dictation, std::optional<std::string> shortVersion,
                      QWidget *parent = nullptr);
    ~QuickActionsPanel() override;

    QuickActionsModel &model() { return *m_model; }
    /// The dot's colour token for a state's colour name.
    static ColorToken dotColor(StateDotColor color);

Q_SIGNALS:
    void openMainWindowRequested();
    void quitRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    std::unique_ptr<QuickActionsModel> m_model;
    StateDot *m_dot = nullptr;
    QLabel *m_stateLabel = nullptr;
    PillButton *m_start = nullptr;
    PillButton *m_stop = nullptr;
};

} // namespace sayvelo
