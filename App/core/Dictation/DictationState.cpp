// Text forms of the dictation phases.
#include "Dictation/DictationState.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {

std::string DictationState::description() const
{
    switch (m_kind) {
    case Kind::Idle:
        return "idle";
    case Kind::WarmingUp:
        return "warmingUp";
    case Kind::Recording:
        return "recording";
    case Kind::Streaming:
        // The text goes between the quotes unescaped, so a quote inside the partial appears as it
        // is.
        return "streaming(partial: \"" + m_text + "\")";
    case Kind::Transcribing:
        return "transcribing";
    case Kind::Pasting:
        return "pasting";
    case Kind::Error:
        return "error(message: \"" + m_text + "\")";
    }
    // Each case above returns, so this is reached only if `m_kind` holds a value outside the enum.
    SAYVELO_UNREACHABLE("unknown dictation state");
}

} // namespace sayvelo
