// Conversion of note bodies between stored Markdown and the editor's attributed text.
#pragma once

#include "PersistenceKit/AttributedText.hpp"

#include <string>
#include <string_view>

namespace sayvelo {

/// Pure functions; any thread. Neither direction fails.
namespace MarkdownConverter {

/// Reads only inline Markdown (emphasis, strong emphasis, links, autolinks, code spans,
/// backslash escapes, entities); block syntax stays literal and all white space is kept. U+0000
/// reads as U+FFFD, as CommonMark has it. A link without text becomes a run without characters
/// that carries the link. Text that is not valid UTF-8 comes back as one plain run, with U+0000
/// read as U+FFFD all the same. Nesting of any depth is read without deep recursion.
AttributedText attributed(std::string_view markdown);

/// Writes runs back: strong as **…**, emphasis as *…*, links as [text](address) and header
/// levels 1 to 3 as "# " prefixes. Neighbouring runs with the same emphasis or link share one
/// pair of marks. Reading the result back gives the same runs, except that code and the other
/// inline flags lose their markup and header runs come back as plain text: markup characters
/// in the text are escaped, a character beside a mark that could not open or close there is
/// written as a character reference, a nested mark that "*" would pair wrongly uses "_", and an
/// address with spaces or unbalanced parentheses goes between angle brackets. U+0000 is written
/// as U+FFFD, which is what reading gives for it. Text nobody formatted is written exactly as it
/// is whenever that reads back the same.
std::string markdown(const AttributedText &text);

} // namespace MarkdownConverter
} // namespace sayvelo
