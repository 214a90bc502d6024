// Conversion of note bodies between stored Markdown and the editor's attributed text.
#pragma once

#include "PersistenceKit/AttributedText.hpp"

#include <string>
#include <string_view>

namespace sayvelo {

/// Pure functions; any thread. Neither direction fails.
namespace MarkdownConverter {

/// Reads only inline Markdown (emphasis, strong emphasis, links, autolinks, code spans,
/// backslash escapes, entities); block syntax stays literal and all white space is kept.
/// Text that is not valid UTF-8 comes back as one plain run.
AttributedText attributed(std::string_view markdown);

/// Writes runs back: strong as **…**, emphasis as *…*, links as [text](address) and header
/// levels 1 to 3 as "# " prefixes, per run. Literal markup characters in unformatted runs are
/// escaped only where the next load would otherwise read them as markup, so text nobody
/// formatted survives a load and save unchanged.
std::string markdown(const AttributedText &text);

} // namespace MarkdownConverter
} // namespace sayvelo
