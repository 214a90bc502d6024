// Named and numeric character references of inline Markdown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo::markdown {

/// Decodes the reference at the start of `text` ("&amp;", "&#35;", "&#x1F600;"). Returns the
/// decoded UTF-8 text and sets `length` to the bytes consumed, or none when it is no reference.
std::optional<std::string> decodeEntity(std::string_view text, std::size_t &length);

/// Appends `codePoint` as UTF-8; invalid code points become U+FFFD.
void appendUtf8(std::string &out, char32_t codePoint);

} // namespace sayvelo::markdown
