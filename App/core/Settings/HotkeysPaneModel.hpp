// The Hotkeys pane: the dictation hotkey, applied before it is stored, and the activation mode.
#pragma once

#include "Settings/SettingsPaneModel.hpp"

#include <Core/Assert.hpp>
#include <Core/Task.hpp>

#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

/// Registers a hotkey's settings string as the dictation hotkey; throws `HotkeyError` when it
/// is refused, leaving the previous hotkey registered. The dictation coordinator's `applyHotkey`.
using HotkeyApply = std::function<Task<void>(std::string raw)>;

/// The hotkey, the mode and the message under the picker. A picked hotkey is applied first and
/// stored only when that succeeds; a refused one shows the error and the stored hotkey again.
/// The mode is stored at every change. Main thread only; owned by the pane.
class HotkeysPaneModel final : public SettingsPaneModel {
public:
    HotkeysPaneModel(SettingsStore &settings, SettingsWorker &worker, HotkeyApply apply);

    const std::string &hotkey() const { return m_hotkey; }
    const std::string &mode() const { return m_mode; }
    const std::optional<std::string> &pickerError() const { return m_pickerError; }
    /// True while the hotkey is the lone Fn key, whose note the pane then shows.
    bool showsFnNote() const;
    /// The caption under the mode control.
    std::string modeCaption() const;

    /// Reads the stored hotkey, then the stored mode.
    void load();
    void setMode(std::string mode);
    /// The picker delivered `raw` (and already shows it): apply it, then store it or fall back.
    /// The work goes on when the pane goes away; only its effect on the pane is dropped.
    void applyPickerSelection(std::string raw);

private:
    static Task<void> applyAndStore(HotkeyApply apply, std::string raw, SettingsStore &settings,
                                    SettingsWorker &worker, WeakToken alive,
                                    HotkeysPaneModel *pane);
    void showFailure(std::string message);

    HotkeyApply m_apply;
    std::string m_hotkey = "RightOption";
    std::string m_mode = "push";
    std::optional<std::string> m_pickerError;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
