// The stored texts of the activation modes.
#include "HotkeyKit/ActivationMode.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {

// Converts activation modes to their stored texts and back, with the switch as the one place that
// spells them.
std::string_view rawValue(ActivationMode mode)
{
    switch (mode) {
    case ActivationMode::Push:
        return "push";
    case ActivationMode::Tap:
        return "tap";
    }
    SAYVELO_UNREACHABLE("unknown activation mode");
}

std::optional<ActivationMode> activationModeFromRawValue(std::string_view text)
{
    // Searches through rawValue, so a new mode must join this list to be parsed.
    for (ActivationMode mode : {ActivationMode::Push, ActivationMode::Tap}) {
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace sayvelo
