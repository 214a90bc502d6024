// Log rendering of modifier-key transitions.
#include "HotkeyKit/FlagTransition.hpp"

namespace sayvelo {

// Joins the transitions in their given order into one bracketed text; an empty list gives "[]".
std::string describe(const std::vector<FlagTransition> &transitions)
{
    std::string text = "[";
    for (const auto &transition : transitions) {
        // Longer than "[" means an entry precedes this one.
        if (text.size() > 1) {
            text += ", ";
        }
        text += rawValue(transition.key);
        text += transition.direction == FlagTransition::Direction::Down ? " down" : " up";
    }
    return text + "]";
}

} // namespace sayvelo
