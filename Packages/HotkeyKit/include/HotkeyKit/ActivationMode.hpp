// Whether the dictation hotkey is held (push) or pressed twice (tap).
#pragma once

#include <optional>
#include <string_view>

namespace sayvelo {

/// The two ways the dictation pipeline reads its hotkey; this module gives them no behaviour.
enum class ActivationMode { Push, Tap };

/// The stored text: "push" or "tap".
std::string_view rawValue(ActivationMode mode);

/// The mode whose text is exactly `text` (case-sensitive), or nothing.
std::optional<ActivationMode> activationModeFromRawValue(std::string_view text);

} // namespace sayvelo
