// The inline-only Markdown reader behind the note converter.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo::markdown {

struct InlineNode;

/// The children of a node. Emphasis may nest as deep as the text is long, so the list takes its
/// subtree apart without recursion when it is destroyed; it is moved, never copied.
class InlineNodeList : public std::list<InlineNode> {
public:
    InlineNodeList() = default;
    InlineNodeList(InlineNodeList &&) = default;
    InlineNodeList &operator=(InlineNodeList &&) = default;
    InlineNodeList(const InlineNodeList &) = delete;
    InlineNodeList &operator=(const InlineNodeList &) = delete;
    ~InlineNodeList();
};

/// One node of the parsed inline tree.
struct InlineNode {
    enum class Kind { Text, Code, Emphasis, Strong, Link };
    Kind kind = Kind::Text;
    /// The characters of Text and Code nodes.
    std::string text;
    /// The address of a Link node.
    std::string destination;
    InlineNodeList children;
};

/// Parses `text` with CommonMark's inline rules only (emphasis and strong emphasis with "*" and
/// "_", inline links and autolinks, code spans, backslash escapes, character references). Block
/// syntax and every white-space character stay literal; U+0000 is read as U+FFFD. Returns none
/// when `text` is not valid UTF-8. Pure; any thread.
std::optional<InlineNodeList> parseInline(std::string_view text);

/// `text` with every U+0000 replaced by U+FFFD, as CommonMark reads it.
std::string withoutNul(std::string_view text);

/// What a run of "*" or "_" markers can do, judged by the characters on either side of it (a
/// space stands for the start or end of the text). Punctuation there is Unicode's punctuation
/// (P) and symbol (S) categories.
struct DelimiterFlanking {
    bool canOpen = false;
    bool canClose = false;
};
DelimiterFlanking delimiterFlanking(char marker, char32_t before, char32_t after);

/// The code point that starts at byte `pos` of valid UTF-8 text.
char32_t codePointAt(std::string_view s, std::size_t pos);
/// The code point that ends just before byte `pos`, or a space when `pos` is 0.
char32_t codePointBefore(std::string_view s, std::size_t pos);

} // namespace sayvelo::markdown
