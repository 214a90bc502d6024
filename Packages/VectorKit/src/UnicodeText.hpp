// The Unicode text operations the embedders share: trimming, lower-casing and segmentation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sayvelo::unicode {

/// Removes, from both ends only, U+0009..U+000D, U+0085 and every space separator, line
/// separator and paragraph separator.
std::string trimmed(std::string_view text);
/// The locale-independent default lower-case mapping of the whole text.
std::string lowercased(std::string_view text);
/// Splits at every lone space character (a space followed by a combining mark is part of a
/// character that is no space), dropping empty pieces.
std::vector<std::string> splitAtSpaces(std::string_view text);
/// The words of `text` by Unicode word boundaries (spaces and punctuation are not words).
std::vector<std::string> words(std::string_view text);

} // namespace sayvelo::unicode
