// The Hotkeys pane: the dictation hotkey picker and the activation mode.
#pragma once

#include "Settings/SettingsPane.hpp"

#include <Settings/HotkeysPaneModel.hpp>

class QLabel;

namespace sayvelo {

struct SettingsContext;
class HotkeyPicker;
class SettingsSegmentedRow;

/// Main thread only; owned by the settings window.
class HotkeysPane : public SettingsPane {
    Q_OBJECT
public:
    HotkeysPane(SettingsContext &context, QWidget *parent = nullptr);
    ~HotkeysPane() override;

    HotkeysPaneModel &model() { return m_model; }
    HotkeyPicker *picker() const { return m_picker; }
    /// The Fn note's card, or none while it is hidden.
    QWidget *fnNote() const;
    QString modeCaption() const;

private:
    void showValues();

    HotkeysPaneModel m_model;
    HotkeyPicker *m_picker = nullptr;
    QWidget *m_fnNote = nullptr;
    SettingsSegmentedRow *m_mode = nullptr;
    QLabel *m_modeCaption = nullptr;
    bool m_showing = false;
};

} // namespace sayvelo
