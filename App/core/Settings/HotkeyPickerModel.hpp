// The hotkey picker: the resting pills, the listening look and the delivery of a captured key.
#pragma once

#include "Hotkeys/HotkeyCapture.hpp"

#include <Core/Assert.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// Drives one picker on screen: at rest it shows the selection as pills; `toggleCapture()`
/// starts its own capture, and ends it again (delivering a staged key). A delivered hotkey is
/// written into the selection first and then handed to `onSelect`, whose owner applies and
/// stores it and may put another value back with `setSelection`. Registers and stores nothing.
/// Main thread only; owned by the picker's widget (or the onboarding step).
class HotkeyPickerModel {
public:
    /// What the listening look shows under "Listening…".
    struct ListeningDetail {
        enum class Kind { Preview, Rejected, Instruction };
        Kind kind;
        std::string text;
        friend bool operator==(const ListeningDetail &, const ListeningDetail &) = default;
    };

    /// `monitors` must outlive the model.
    explicit HotkeyPickerModel(KeyEventMonitors &monitors);
    /// Ends a capture still running without delivering anything or calling out: a staged key
    /// reaches the owner only through `hide()` or a click, while the owner still exists.
    ~HotkeyPickerModel();
    HotkeyPickerModel(const HotkeyPickerModel &) = delete;
    HotkeyPickerModel &operator=(const HotkeyPickerModel &) = delete;

    const std::string &selection() const { return m_selection; }
    /// Shows `selection` (owner's value); does not call `onSelect`.
    void setSelection(std::string selection);
    const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<std::string> message);
    /// Receives the settings string of each delivered hotkey, after the selection shows it.
    void setOnSelect(std::function<void(const std::string &)> onSelect);
    /// Called after anything shown changed.
    void setOnChanged(std::function<void()> onChanged);

    bool isListening() const { return m_capture.isListening(); }
    /// The box's action: stop while listening, else start listening.
    void toggleCapture();
    /// The picker went off screen: ends listening as a click would.
    void hide();

    /// The pills of the resting look for the current selection.
    std::vector<std::string> restingPills() const { return pills(m_selection); }
    /// The keys held while listening: a right-side key's label, or the held modifiers' names.
    std::optional<std::string> livePreviewLabel() const;
    /// The live preview, else the last refusal, else the instruction.
    ListeningDetail listeningDetail() const;

    /// One pill holding the text of a selection that does not parse; one with the key's label
    /// for a lone modifier; one per modifier (Ctrl, Alt, Shift, Super in that order) and then
    /// the key's label for a combination.
    static std::vector<std::string> pills(const std::string &selection);
    /// The names of the modifiers present, in the fixed order.
    static std::vector<std::string> comboNames(HotkeySpec::ModifierSet modifiers);
    static const std::string &instruction();

private:
    void notifyChanged();

    HotkeyCapture m_capture;
    std::string m_selection = "RightOption";
    std::optional<std::string> m_errorMessage;
    std::function<void(const std::string &)> m_onSelect;
    std::function<void()> m_onChanged;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
