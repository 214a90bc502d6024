// A modifier key going down or up.
#pragma once

#include "HotkeyKit/HotkeySpec.hpp"

#include <string>
#include <vector>

namespace sayvelo {

/// One change of a watched modifier key's state. A plain value.
struct FlagTransition {
    enum class Direction { Down, Up };

    HotkeySpec::ModifierKey key;
    Direction direction;

    friend bool operator==(const FlagTransition &, const FlagTransition &) = default;
};

/// Renders transitions for logs, such as "[rightOption down, fn up]".
std::string describe(const std::vector<FlagTransition> &transitions);

} // namespace sayvelo
