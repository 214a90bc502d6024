// User-perceived characters and white space of UTF-8 text, through ICU.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sayvelo {

/// `text` without the Unicode white-space and line-break characters at both ends.
std::string_view trimmedWhitespace(std::string_view text);

/// Number of extended grapheme clusters (user-perceived characters) of UTF-8 `text`.
std::size_t graphemeCount(std::string_view text);

/// The first `count` extended grapheme clusters of UTF-8 `text` (all of it when shorter).
std::string_view graphemePrefix(std::string_view text, std::size_t count);

} // namespace sayvelo
