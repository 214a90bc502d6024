// Recording a new dictation hotkey from the keys the user presses in the application's windows.
#pragma once

#include "Hotkeys/CapturedKeyEvent.hpp"
#include "Hotkeys/KeyEventMonitors.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/WeakToken.hpp>
#include <HotkeyKit/HotkeySpec.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

/// Between `start()` and `stop()` watches the application's key events and stages one
/// candidate hotkey: a right-side modifier (or Fn) on its own, or a table key with or without
/// modifiers; the first table key ends the capture at once. `stop()` hands the staged spec (or
/// none) to the finalize callback. Left-side modifiers alone and Caps Lock are refused with a
/// message. Registers and stores nothing. Main thread only; owned by the hotkey picker.
class HotkeyCapture {
public:
    using ModifierKey = HotkeySpec::ModifierKey;
    using ModifierSet = HotkeySpec::ModifierSet;

    /// `monitors` must outlive the capture.
    explicit HotkeyCapture(KeyEventMonitors &monitors);
    /// Removes the monitors without delivering anything.
    ~HotkeyCapture();
    HotkeyCapture(const HotkeyCapture &) = delete;
    HotkeyCapture &operator=(const HotkeyCapture &) = delete;

    /// True exactly between `start()` and `stop()`.
    bool isListening() const;
    /// Command, Option, Control and Shift as held according to the latest event.
    ModifierSet heldModifiers() const;
    /// The right-side modifier or Fn whose press was the latest modifier change.
    std::optional<ModifierKey> heldRightSide() const;
    /// The message for the last refused key; kept across `stop()`, cleared by `start()`.
    const std::optional<std::string> &lastRejectedDescription() const;

    /// Receives the staged spec (none when nothing was staged) at each `stop()`.
    void setOnFinalize(std::function<void(std::optional<HotkeySpec>)> onFinalize);
    /// Called after any of the four observed values above changed.
    void setOnChanged(std::function<void()> onChanged);

    /// Begins capturing; does nothing while already listening.
    void start();
    /// Ends capturing and delivers the staged spec; does nothing while not listening.
    void stop();

    /// The refusal text for a lone modifier-flags change of `keyCode`, or none.
    static std::optional<std::string> unsupportedKeyName(std::uint16_t keyCode,
                                                         std::uint64_t flags);

private:
    struct Observed {
        bool isListening = false;
        ModifierSet heldModifiers;
        std::optional<ModifierKey> heldRightSide;
        std::optional<std::string> lastRejectedDescription;
        friend bool operator==(const Observed &, const Observed &) = default;
    };

    void handleFlags(const CapturedKeyEvent &event);
    bool handleKeyDown(const CapturedKeyEvent &event);
    void notifyIfChanged(const Observed &before);

    Logger m_log;
    KeyEventMonitors &m_monitors;
    Observed m_observed;
    std::function<void(std::optional<HotkeySpec>)> m_onFinalize;
    std::function<void()> m_onChanged;
    std::optional<KeyEventMonitors::Token> m_flagsMonitor;
    std::optional<KeyEventMonitors::Token> m_keyMonitor;
    std::optional<HotkeySpec> m_stagedSpec;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
