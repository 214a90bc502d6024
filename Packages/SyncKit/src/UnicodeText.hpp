// Unicode text operations the sync layer needs: canonical equality and full lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace sayvelo::syncunicode {

/// True when the two UTF-8 texts are canonically equivalent (equal after normalisation), such
/// as a precomposed "é" and "e" followed by a combining acute accent. Pure; any thread.
bool canonicallyEqual(std::string_view a, std::string_view b);

/// `text` in lower case by the full Unicode rules, independent of any locale. Pure; any thread.
std::string lowercased(std::string_view text);

} // namespace sayvelo::syncunicode
