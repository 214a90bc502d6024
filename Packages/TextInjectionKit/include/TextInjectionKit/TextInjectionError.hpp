// The failures of pasting text at the cursor.
#pragma once

#include <exception>

namespace sayvelo {

/// Why a paste did not happen. Thrown by `FastPaste::paste` and `PasteService::paste`.
class TextInjectionError : public std::exception {
public:
    enum class Case {
        /// No X display with the XTEST extension to send the keystroke through.
        AccessibilityDenied,
        /// The paste keystroke could not be built (no V or Control key in the keymap).
        CgEventCreationFailed,
        /// The text was empty or only white space.
        EmptyText,
    };

    explicit TextInjectionError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    /// The text shown to the user.
    const char *userMessage() const;
    const char *what() const noexcept override { return userMessage(); }

    friend bool operator==(const TextInjectionError &a, const TextInjectionError &b)
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};

} // namespace sayvelo
