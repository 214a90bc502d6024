// The failures of registering a hotkey.
#pragma once

#include <exception>
#include <string>

namespace sayvelo {

/// Why a hotkey could not be registered. Thrown by the registry and its backends.
class HotkeyError : public std::exception {
public:
    enum class Case { RegistrationFailed, ComboAlreadyTaken, ComboNotYetSupported };

    static HotkeyError registrationFailed(std::string reason);
    /// `keyCombo` is the hotkey's settings string.
    static HotkeyError comboAlreadyTaken(std::string keyCombo);
    static HotkeyError comboNotYetSupported();

    Case errorCase() const { return m_case; }
    /// The reason (registrationFailed) or the key combination (comboAlreadyTaken).
    const std::string &detail() const { return m_detail; }
    /// The text shown to the user.
    const std::string &userMessage() const { return m_message; }
    const char *what() const noexcept override { return m_message.c_str(); }

    friend bool operator==(const HotkeyError &a, const HotkeyError &b)
    {
        return a.m_case == b.m_case && a.m_detail == b.m_detail;
    }

private:
    HotkeyError(Case errorCase, std::string detail);

    Case m_case;
    std::string m_detail;
    std::string m_message;
};

} // namespace sayvelo
