// The inline-only Markdown reader behind the note converter.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo::markdown {

/// One node of the parsed inline tree.
struct InlineNode {
    enum class Kind { Text, Code, Emphasis, Strong, Link };
    Kind kind = Kind::Text;
    /// The characters of Text and Code nodes.
    std::string text;
    /// The address of a Link node.
    std::string destination;
    std::list<InlineNode> children;
};

/// Parses `text` with CommonMark's inline rules only (emphasis and strong emphasis with "*" and
/// "_", inline links and autolinks, code spans, backslash escapes, character references). Block
/// syntax and every white-space character stay literal. Returns none when `text` is not valid
/// UTF-8. Pure; any thread.
std::optional<std::list<InlineNode>> parseInline(std::string_view text);

} // namespace sayvelo::markdown
