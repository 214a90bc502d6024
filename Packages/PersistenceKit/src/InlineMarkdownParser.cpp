// CommonMark's inline algorithm (delimiter runs, bracket stack, "process emphasis"), without
// block parsing and without folding white space.
#include "InlineMarkdownParser.hpp"

#include "HtmlEntities.hpp"

#include <Core/Utf8.hpp>

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace sayvelo::markdown {
namespace {

// These are the characters a backslash can escape. Callers pass bytes through `unsigned char`, so
// a byte of a multi-byte character stays at 0x80 or above and matches no range.
bool isAsciiPunctuation(char32_t c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool isUnicodeWhitespace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Symbols count along with punctuation, so a currency or plus sign beside a marker affects
// flanking just as a comma does.
bool isUnicodePunctuation(char32_t c)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// Works through the text once, byte by byte; this cannot split a character, since the bytes it
// looks for are ASCII and never occur inside a multi-byte UTF-8 sequence. Plain text gathers in
// `m_pending`, and nodes go into the flat list `m_nodes`. Delimiters and brackets keep iterators
// into that list, and nesting comes later by splicing ranges into a parent, which leaves list
// iterators valid. The text is only viewed and must outlive `run`, which moves the result out and
// so is called once.
class Parser {
public:
    explicit Parser(std::string_view text) : m_s(text) {}

    InlineNodeList run()
    {
        // Every handler moves `m_pos` forward by at least one byte, even when its construct turns
        // out not to be one, so the loop ends.
        while (m_pos < m_s.size()) {
            const char c = m_s[m_pos];
            switch (c) {
            case '\\':
                parseBackslash();
                break;
            case '`':
                parseCodeSpan();
                break;
            case '&':
                parseEntity();
                break;
            case '<':
                parseAutolink();
                break;
            case '*':
            case '_':
                parseDelimiterRun(c);
                break;
            case '[':
                openBracket();
                break;
            case ']':
                closeBracket();
                break;
            default:
                m_pending.push_back(c);
                ++m_pos;
            }
        }
        flushText();
        // Ids start at 0, so -1 lies below them all and the whole delimiter stack is processed.
        processEmphasis(-1);
        return std::move(m_nodes);
    }

private:
    using NodeIt = InlineNodeList::iterator;
    // One run of markers. `count` shrinks as markers are used up and equals the length of the
    // node's text, while `originalCount` stays fixed for the multiple-of-three rule. Ids grow
    // along the list, so comparing ids compares positions.
    struct Delimiter {
        NodeIt node;
        char ch;
        int count;
        int originalCount;
        bool canOpen;
        bool canClose;
        long id;
    };
    struct Bracket {
        NodeIt node;
        // The newest delimiter id when the bracket opened; delimiters with higher ids stand inside
        // the brackets.
        long lastDelimiterId;
    };

    void flushText()
    {
        if (!m_pending.empty()) {
            m_nodes.push_back(InlineNode{InlineNode::Kind::Text, std::move(m_pending), {}, {}});
            // A moved-from string has no guaranteed content, so it is emptied explicitly.
            m_pending.clear();
        }
    }

    NodeIt pushNode(InlineNode node)
    {
        // Text gathered so far comes before the new node in the source, so it has to enter the
        // list first.
        flushText();
        m_nodes.push_back(std::move(node));
        return std::prev(m_nodes.end());
    }

    void parseBackslash()
    {
        // The escaped character goes straight into the pending text and never reaches the switch
        // in `run`, so "\*" cannot start emphasis. Before any other character, or at the end of
        // the text, the backslash stays as it is.
        if (m_pos + 1 < m_s.size() &&
            isAsciiPunctuation(static_cast<unsigned char>(m_s[m_pos + 1]))) {
            m_pending.push_back(m_s[m_pos + 1]);
            m_pos += 2;
            return;
        }
        m_pending.push_back('\\');
        ++m_pos;
    }

    void parseCodeSpan()
    {
        const std::size_t start = m_pos;
        std::size_t ticks = 0;
        while (m_pos < m_s.size() && m_s[m_pos] == '`') {
            ++ticks;
            ++m_pos;
        }
        // Looks for a later run of exactly as many backticks. Everything between is taken
        // literally, including backslashes and markers.
        for (std::size_t search = m_pos; search < m_s.size();) {
            if (m_s[search] != '`') {
                ++search;
                continue;
            }
            std::size_t run = 0;
            while (search + run < m_s.size() && m_s[search + run] == '`') {
                ++run;
            }
            if (run == ticks) {
                std::string content(m_s.substr(m_pos, search - m_pos));
                const bool allSpaces = content.find_first_not_of(' ') == std::string::npos;
                // One space is taken off each end, unless the content is all spaces. "`` a`b ``"
                // thus gives "a`b", and a span can begin or end with a backtick.
                if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
                    !allSpaces) {
                    content = content.substr(1, content.size() - 2);
                }
                pushNode(InlineNode{InlineNode::Kind::Code, std::move(content), {}, {}});
                m_pos = search + run;
                return;
            }
            // The whole run is skipped, so part of a longer run can never pass for the closer.
            search += run;
        }
        // Without a closer only the opening backticks become text; `m_pos` already stands behind
        // them, and what follows is parsed as usual.
        m_pending.append(m_s.substr(start, ticks));
    }

    void parseEntity()
    {
        std::size_t length = 0;
        // Decoded text is pending text, so "&#42;" gives a literal asterisk that cannot mark
        // emphasis.
        if (auto decoded = decodeEntity(m_s.substr(m_pos), length)) {
            m_pending += *decoded;
            m_pos += length;
            return;
        }
        m_pending.push_back('&');
        ++m_pos;
    }

    static bool isSchemeChar(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
    }

    static bool isEmailLocalChar(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
    }

    void parseAutolink()
    {
        // Only the nearest ">" is tried. If what lies between is neither a URI nor an e-mail
        // address, the "<" becomes text, and so a tag such as "<b>" stays visible as typed.
        const auto close = m_s.find('>', m_pos + 1);
        if (close != std::string_view::npos) {
            const auto inner = m_s.substr(m_pos + 1, close - m_pos - 1);
            if (auto destination = autolinkDestination(inner)) {
                InlineNode link{InlineNode::Kind::Link, {}, std::move(*destination), {}};
                link.children.push_back(
                    InlineNode{InlineNode::Kind::Text, std::string(inner), {}, {}});
                pushNode(std::move(link));
                m_pos = close + 1;
                return;
            }
        }
        m_pending.push_back('<');
        ++m_pos;
    }

    static std::optional<std::string> autolinkDestination(std::string_view inner)
    {
        // URI autolink: scheme of 2 to 32 characters, a colon, no spaces or angle brackets.
        const auto colon = inner.find(':');
        // A colon at index 2 or later also proves that `inner[0]` exists. Text that fails as a URI
        // still gets its chance as an e-mail address below.
        if (colon != std::string_view::npos && colon >= 2 && colon <= 32 &&
            std::isalpha(static_cast<unsigned char>(inner[0]))) {
            bool ok = true;
            for (std::size_t i = 0; i < colon && ok; ++i) {
                ok = isSchemeChar(inner[i]);
            }
            for (std::size_t i = colon + 1; i < inner.size() && ok; ++i) {
                const auto uc = static_cast<unsigned char>(inner[i]);
                ok = uc > 0x20 && uc != 0x7F && inner[i] != '<' && inner[i] != '>';
            }
            if (ok) {
                return std::string(inner);
            }
        }
        // E-mail autolink.
        const auto at = inner.find('@');
        // The "@" needs at least one character on each side.
        if (at == std::string_view::npos || at == 0 || at + 1 >= inner.size()) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < at; ++i) {
            if (!isEmailLocalChar(inner[i])) {
                return std::nullopt;
            }
        }
        // Length of the current domain label. Labels hold 1 to 63 letters, digits or hyphens and
        // neither start nor end with a hyphen, so "a@b-.c" is refused at the dot.
        std::size_t labelLength = 0;
        for (std::size_t i = at + 1; i < inner.size(); ++i) {
            const char c = inner[i];
            if (c == '.') {
                if (labelLength == 0 || inner[i - 1] == '-') {
                    return std::nullopt;
                }
                labelLength = 0;
            } else if (std::isalnum(static_cast<unsigned char>(c)) ||
                       (c == '-' && labelLength > 0)) {
                if (++labelLength > 63) {
                    return std::nullopt;
                }
            } else {
                return std::nullopt;
            }
        }
        // The last label has no dot after it, so its checks are repeated here.
        if (labelLength == 0 || inner.back() == '-') {
            return std::nullopt;
        }
        // Only the destination gets the prefix; the link's visible text stays the bare address.
        return "mailto:" + std::string(inner);
    }

    // Puts the run into a text node of its own, which `processEmphasis` can later shorten or
    // remove.
    void parseDelimiterRun(char c)
    {
        const std::size_t start = m_pos;
        while (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
        }
        const char32_t before = codePointBefore(m_s, start);
        // The end of the text counts as a space, as `codePointBefore` does for the start.
        const char32_t after = m_pos < m_s.size() ? codePointAt(m_s, m_pos) : U' ';
        const auto [canOpen, canClose] = delimiterFlanking(c, before, after);
        const int count = static_cast<int>(m_pos - start);
        const auto node =
            pushNode(InlineNode{InlineNode::Kind::Text, std::string(count, c), {}, {}});
        // A run that can neither open nor close, like the star in "a * b", stays plain text and is
        // kept off the stack.
        if (canOpen || canClose) {
            m_delimiters.push_back({node, c, count, count, canOpen, canClose, m_nextDelimiterId++});
        }
    }

    void openBracket()
    {
        const auto node = pushNode(InlineNode{InlineNode::Kind::Text, "[", {}, {}});
        // The last id handed out, or -1 when there is none yet.
        m_brackets.push_back({node, m_nextDelimiterId - 1});
        ++m_pos;
    }

    // Tries to turn the newest open bracket and all that follows it into a link. When that fails,
    // both brackets stay as text and the opener is off the stack for good.
    void closeBracket()
    {
        ++m_pos;
        if (m_brackets.empty()) {
            m_pending.push_back(']');
            return;
        }
        const Bracket opener = m_brackets.back();
        // Taken before the pop, while the opener's index is still size - 1.
        const bool active = m_brackets.size() > m_firstActiveBracket;
        m_brackets.pop_back();
        // Lowers the mark along with the stack; otherwise a new bracket pushed at a freed index
        // would count as inactive.
        m_firstActiveBracket = std::min(m_firstActiveBracket, m_brackets.size());
        // The tail is read through a copy, so after a failure parsing goes on right behind the
        // "]".
        std::size_t end = m_pos;
        auto destination = active ? parseInlineLinkTail(end) : std::nullopt;
        if (!destination) {
            m_pending.push_back(']');
            return;
        }
        // The order matters. Pending text must be a node before the range is moved, and emphasis
        // inside the brackets must be settled first: this drops the inner delimiters, so none
        // outside can pair with a marker that has moved into the link.
        flushText();
        processEmphasis(opener.lastDelimiterId);
        InlineNode link{InlineNode::Kind::Link, {}, std::move(*destination), {}};
        link.children.splice(link.children.end(), m_nodes, std::next(opener.node), m_nodes.end());
        m_nodes.erase(opener.node);
        m_nodes.push_back(std::move(link));
        // A link may not contain another link: earlier openers can no longer make one. Marking
        // them by position keeps long runs of brackets linear.
        m_firstActiveBracket = m_brackets.size();
        m_pos = end;
    }

    // Reads "(destination "title")" at `pos`; on success returns the destination and moves
    // `pos` past the closing parenthesis.
    std::optional<std::string> parseInlineLinkTail(std::size_t &pos) const
    {
        // `pos` changes only on success. "()" succeeds with an empty destination, which is not the
        // same as returning nothing.
        std::size_t p = pos;
        if (p >= m_s.size() || m_s[p] != '(') {
            return std::nullopt;
        }
        ++p;
        skipSpaces(p);
        std::string destination;
        // The angle form may contain spaces and unbalanced parentheses, but no line ending and no
        // unescaped "<".
        if (p < m_s.size() && m_s[p] == '<') {
            ++p;
            for (;;) {
                if (p >= m_s.size() || m_s[p] == '\n' || m_s[p] == '\r' || m_s[p] == '<') {
                    return std::nullopt;
                }
                if (m_s[p] == '>') {
                    ++p;
                    break;
                }
                appendDestinationChar(destination, p);
            }
        } else {
            // In the bare form parentheses must balance: in "(a(b)c)" the depth goes 0, 1, 0, the
            // last ")" ends the destination, and the result is "a(b)c". An escaped parenthesis is
            // consumed together with its backslash and not counted.
            int depth = 0;
            while (p < m_s.size()) {
                const auto uc = static_cast<unsigned char>(m_s[p]);
                if (uc <= 0x20 || uc == 0x7F) {
                    break;
                }
                if (m_s[p] == '(') {
                    if (++depth > 32) {
                        return std::nullopt;
                    }
                } else if (m_s[p] == ')') {
                    if (depth == 0) {
                        break;
                    }
                    --depth;
                }
                appendDestinationChar(destination, p);
            }
            if (depth != 0) {
                return std::nullopt;
            }
        }
        const std::size_t beforeSpaces = p;
        skipSpaces(p);
        // A title needs white space before it. It is checked for its closing mark and then
        // discarded.
        if (p < m_s.size() && p > beforeSpaces &&
            (m_s[p] == '"' || m_s[p] == '\'' || m_s[p] == '(')) {
            const char close = m_s[p] == '(' ? ')' : m_s[p];
            ++p;
            while (p < m_s.size() && m_s[p] != close) {
                // Stepping over an escaped character keeps an escaped quote from ending the title.
                p += (m_s[p] == '\\' && p + 1 < m_s.size()) ? 2 : 1;
            }
            if (p >= m_s.size()) {
                return std::nullopt;
            }
            ++p;
            skipSpaces(p);
        }
        if (p >= m_s.size() || m_s[p] != ')') {
            return std::nullopt;
        }
        pos = p + 1;
        return destination;
    }

    // Adds one source unit, be it an escape, a character reference or a single byte, and moves `p`
    // past it.
    void appendDestinationChar(std::string &out, std::size_t &p) const
    {
        if (m_s[p] == '\\' && p + 1 < m_s.size() &&
            isAsciiPunctuation(static_cast<unsigned char>(m_s[p + 1]))) {
            out.push_back(m_s[p + 1]);
            p += 2;
            return;
        }
        std::size_t length = 0;
        if (m_s[p] == '&') {
            if (auto decoded = decodeEntity(m_s.substr(p), length)) {
                out += *decoded;
                p += length;
                return;
            }
        }
        out.push_back(m_s[p]);
        ++p;
    }

    // Spaces and tabs, with at most one line ending among them.
    void skipSpaces(std::size_t &p) const
    {
        bool sawLineEnding = false;
        while (p < m_s.size()) {
            const char c = m_s[p];
            if (c == ' ' || c == '\t') {
                // A second line ending stops the skipping, so a blank line inside the parentheses
                // makes the link fail; "\r\n" counts as one ending.
                ++p;
            } else if ((c == '\n' || c == '\r') && !sawLineEnding) {
                sawLineEnding = true;
                p += (c == '\r' && p + 1 < m_s.size() && m_s[p + 1] == '\n') ? 2 : 1;
            } else {
                break;
            }
        }
    }

    // Matches openers and closers above `bottomId` into emphasis nodes, then drops them from
    // the delimiter stack.
    void processEmphasis(long bottomId)
    {
        // Searched from the top: the delimiters above the bottom are the newest ones.
        auto current = m_delimiters.end();
        while (current != m_delimiters.begin() && std::prev(current)->id > bottomId) {
            --current;
        }
        // For each kind of closer, the delimiter at and below which no opener can match it any
        // more: every one there was already tried and refused. Without this, many closers that
        // find no opener would each rescan every opener and the parse would turn quadratic.
        long openersBottom[2][2][3];
        for (auto &byOpen : openersBottom) {
            for (auto &byLength : byOpen) {
                for (long &bottom : byLength) {
                    bottom = bottomId;
                }
            }
        }
        // `current` stays on one closer until its markers are used up or no opener is left. In
        // "***a***" the first round takes two markers from each side for Strong, the second takes
        // the last one for Emphasis around it.
        while (current != m_delimiters.end()) {
            if (!current->canClose) {
                ++current;
                continue;
            }
            // The slots are split by what the match test reads from the closer: its character,
            // whether it can also open, and its length modulo 3.
            long &bottom = openersBottom[current->ch == '*' ? 1 : 0][current->canOpen ? 1 : 0]
                                        [current->originalCount % 3];
            auto opener = m_delimiters.end();
            for (auto it = current; it != m_delimiters.begin();) {
                --it;
                if (it->id <= bottom) {
                    break;
                }
                if (it->ch != current->ch || !it->canOpen) {
                    continue;
                }
                // In "*foo**bar*" the middle run can both open and close, and 1 + 2 is a multiple
                // of three, so it pairs with neither star. The outer stars then match each other
                // and "**" stays as text.
                const bool oddMatch =
                    (it->canClose || current->canOpen) &&
                    (it->originalCount + current->originalCount) % 3 == 0 &&
                    !(it->originalCount % 3 == 0 && current->originalCount % 3 == 0);
                if (!oddMatch) {
                    opener = it;
                    break;
                }
            }
            if (opener == m_delimiters.end()) {
                if (current != m_delimiters.begin()) {
                    bottom = std::max(bottom, std::prev(current)->id);
                }
                // A closer that can also open may still serve a later closer; any other has no
                // further use and leaves the stack, its node remaining as text.
                current = current->canOpen ? std::next(current) : m_delimiters.erase(current);
                continue;
            }
            const int use = (current->count >= 2 && opener->count >= 2) ? 2 : 1;
            opener->count -= use;
            current->count -= use;
            // The node texts shrink with the counts, so markers left over at the end show up
            // literally.
            opener->node->text.resize(static_cast<std::size_t>(opener->count));
            current->node->text.resize(static_cast<std::size_t>(current->count));
            InlineNode wrapper{
                use == 2 ? InlineNode::Kind::Strong : InlineNode::Kind::Emphasis, {}, {}, {}};
            // The nodes strictly between the two runs move into the wrapper, which then takes
            // their place before the closer.
            wrapper.children.splice(wrapper.children.end(), m_nodes, std::next(opener->node),
                                    current->node);
            m_nodes.insert(current->node, std::move(wrapper));
            // Delimiters between the pair found no match, and pairing them with something outside
            // would make emphasis overlap. This comes before the opener may be erased, because it
            // needs the iterator.
            m_delimiters.erase(std::next(opener), current);
            if (opener->count == 0) {
                m_nodes.erase(opener->node);
                m_delimiters.erase(opener);
            }
            if (current->count == 0) {
                m_nodes.erase(current->node);
                current = m_delimiters.erase(current);
            }
        }
        // Ids rise along the list, so checking the last one is enough. The nodes of the dropped
        // delimiters stay as plain text.
        while (!m_delimiters.empty() && m_delimiters.back().id > bottomId) {
            m_delimiters.pop_back();
        }
    }

    std::string_view m_s;
    std::size_t m_pos = 0;
    std::string m_pending;
    InlineNodeList m_nodes;
    std::list<Delimiter> m_delimiters;
    std::vector<Bracket> m_brackets;
    // Openers below this index of `m_brackets` can no longer start a link.
    std::size_t m_firstActiveBracket = 0;
    long m_nextDelimiterId = 0;
};

} // namespace

// Needs `pos` inside the text, on the first byte of a character, and valid UTF-8, which
// `parseInline` has checked.
char32_t codePointAt(std::string_view s, std::size_t pos)
{
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
        return b;
    }
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    // The mask strips the length mark from the first byte. For C3 A9, 0xC3 & 0x1F is 3, and (3 <<
    // 6) | 0x29 gives U+00E9.
    char32_t cp = b & (0x3F >> extra);
    for (int i = 1; i <= extra && pos + i < s.size(); ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    }
    return cp;
}

char32_t codePointBefore(std::string_view s, std::size_t pos)
{
    // The start of the text counts as a space, so a marker there can open but not close.
    if (pos == 0) {
        return ' ';
    }
    std::size_t start = pos - 1;
    // Steps back over continuation bytes, which have the form 10xxxxxx, to the byte that starts
    // the character.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
        --start;
    }
    return codePointAt(s, start);
}

InlineNodeList::~InlineNodeList()
{
    // Each child hands its own children up before it goes, so no destructor runs nested.
    while (!empty()) {
        splice(end(), front().children);
        pop_front();
    }
}

DelimiterFlanking delimiterFlanking(char marker, char32_t before, char32_t after)
{
    const bool beforeSpace = isUnicodeWhitespace(before);
    const bool afterSpace = isUnicodeWhitespace(after);
    const bool beforePunct = isUnicodePunctuation(before);
    const bool afterPunct = isUnicodePunctuation(after);
    // In `a*"b"*` the first star follows a letter and precedes a quote, so it is not left-flanking
    // and cannot open.
    const bool leftFlanking = !afterSpace && (!afterPunct || beforeSpace || beforePunct);
    const bool rightFlanking = !beforeSpace && (!beforePunct || afterSpace || afterPunct);
    // An underscore inside a word is flanked on both sides and may do neither, so "snake_case"
    // stays whole, while a star in the same place may do both.
    if (marker == '_') {
        return {leftFlanking && (!rightFlanking || beforePunct),
                rightFlanking && (!leftFlanking || afterPunct)};
    }
    return {leftFlanking, rightFlanking};
}

std::string withoutNul(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0') {
            out += "\xEF\xBF\xBD";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Returns nothing only for invalid UTF-8; empty text gives an empty list.
std::optional<InlineNodeList> parseInline(std::string_view text)
{
    if (!isValidUtf8(text)) {
        return std::nullopt;
    }
    // CommonMark reads U+0000 as U+FFFD before anything else, so a marker beside it sees
    // punctuation, not a letter.
    if (text.find('\0') != std::string_view::npos) {
        // Held in a named variable because the parser only views its text.
        const std::string replaced = withoutNul(text);
        return Parser(replaced).run();
    }
    return Parser(text).run();
}

} // namespace sayvelo::markdown
