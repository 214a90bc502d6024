// Unicode text rules the reasoning layer needs: user-perceived characters, trimming, equality.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sayvelo::unicode {

/// The number of user-perceived characters (extended grapheme clusters) of UTF-8 `text`.
std::size_t characterCount(std::string_view text);
/// The first `count` user-perceived characters of UTF-8 `text`.
std::string prefixCharacters(std::string_view text, std::size_t count);
/// `text` without white space (general category Z and tab) and newlines (U+000A to U+000D,
/// U+0085) at either end.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
/// Equality under Unicode canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace sayvelo::unicode
