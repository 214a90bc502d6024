// Key tokens to X keysyms.
#include "X11KeySymbols.hpp"

#include "HotkeyKit/KeyCodeTable.hpp"

#include <X11/keysym.h>

#include <map>
#include <string_view>
#include <utility>

namespace sayvelo {

// Maps KeyCodeTable codes to X keysyms and back. The forward lookup goes from code to token to
// keysym, and the reverse one is a map filled by running the forward lookup over the codes, so the
// two directions agree. A code without a token, or a keysym no code produces, gives an empty
// optional.
std::optional<KeySym> keysymForKeyCode(std::uint16_t keyCode)
{
    const auto token = KeyCodeTable::token(keyCode);
    if (!token) {
        return std::nullopt;
    }
    // Letters and digits: the Latin-1 keysyms equal their ASCII codes.
    if (token->size() == 1) {
        // The step through unsigned char stops a negative char from sign-extending into a huge
        // KeySym. Example: the token "a" gives 0x61, which is XK_a.
        return static_cast<KeySym>(static_cast<unsigned char>((*token)[0]));
    }
    static const std::pair<std::string_view, KeySym> kNamed[] = {
        {"return", XK_Return},
        {"enter", XK_KP_Enter},
        {"tab", XK_Tab},
        {"space", XK_space},
        {"delete", XK_BackSpace},
        {"escape", XK_Escape},
        {"left", XK_Left},
        {"right", XK_Right},
        {"down", XK_Down},
        {"up", XK_Up},
        {"f1", XK_F1},
        {"f2", XK_F2},
        {"f3", XK_F3},
        {"f4", XK_F4},
        {"f5", XK_F5},
        {"f6", XK_F6},
        {"f7", XK_F7},
        {"f8", XK_F8},
        {"f9", XK_F9},
        {"f10", XK_F10},
        {"f11", XK_F11},
        {"f12", XK_F12},
    };
    for (const auto &[name, keysym] : kNamed) {
        if (name == *token) {
            return keysym;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> KeyCodeTable::keyCodeForX11Keysym(std::uint32_t keysym)
{
    // Built once, on the first call; C++ makes the initialization of a local static thread-safe.
    static const auto byKeysym = [] {
        std::map<KeySym, std::uint16_t> result;
        for (std::uint32_t code = 0; code <= 0xFF; ++code) {
            if (const auto mapped = keysymForKeyCode(static_cast<std::uint16_t>(code))) {
                // emplace keeps an existing entry, so if two codes shared a keysym the lower code
                // would win.
                result.emplace(*mapped, static_cast<std::uint16_t>(code));
            }
        }
        return result;
    }();
    const auto found = byKeysym.find(keysym);
    if (found == byKeysym.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace sayvelo
