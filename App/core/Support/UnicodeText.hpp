// Cutting and trimming user text by what a reader sees as characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sayvelo {

/// `text` without white space and line breaks (Unicode's White_Space) at either end. Text that
/// is not valid UTF-8 is returned unchanged. Pure; any thread.
std::string trimmedWhitespace(std::string_view text);

/// The first `count` user-perceived characters (extended grapheme clusters) of `text`, so an
/// emoji made of several code points counts once and is never split. Text that is not valid
/// UTF-8 is cut at whole bytes. Pure; any thread.
std::string graphemePrefix(std::string_view text, std::size_t count);

/// The number of user-perceived characters of `text`; its bytes when it is not valid UTF-8.
/// Pure; any thread.
std::size_t characterCount(std::string_view text);

} // namespace sayvelo
