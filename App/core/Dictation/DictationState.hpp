// The phase of the current dictation, as the panel, the menu-bar item and onboarding show it.
#pragma once

#include <string>

namespace sayvelo {

/// One of seven phases; `Streaming` carries the live text, `Error` the text shown to the user.
/// Equal when the case and any text are equal. Plain value; any thread.
class DictationState {
public:
    enum class Kind { Idle, WarmingUp, Recording, Streaming, Transcribing, Pasting, Error };

    static DictationState idle() { return DictationState(Kind::Idle, {}); }
    static DictationState warmingUp() { return DictationState(Kind::WarmingUp, {}); }
    static DictationState recording() { return DictationState(Kind::Recording, {}); }
    static DictationState streaming(std::string partial)
    {
        return DictationState(Kind::Streaming, std::move(partial));
    }
    static DictationState transcribing() { return DictationState(Kind::Transcribing, {}); }
    static DictationState pasting() { return DictationState(Kind::Pasting, {}); }
    static DictationState error(std::string message)
    {
        return DictationState(Kind::Error, std::move(message));
    }

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    /// The partial text of `Streaming`; empty otherwise.
    const std::string &partial() const { return m_text; }
    /// The message of `Error`; empty otherwise.
    const std::string &message() const { return m_text; }

    /// The case name with its text, for logs and test failures: streaming(partial: "hi").
    std::string description() const;

    friend bool operator==(const DictationState &, const DictationState &) = default;

private:
    DictationState(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    std::string m_text;
};

} // namespace sayvelo
