// Markdown to runs and back.
#include "PersistenceKit/MarkdownConverter.hpp"

#include "HtmlEntities.hpp"
#include "InlineMarkdownParser.hpp"

#include <Core/Assert.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

using markdown::InlineNode;
using markdown::InlineNodeList;

constexpr auto kEmphasis = InlinePresentationIntent::Emphasized;
constexpr auto kStrong = InlinePresentationIntent::StronglyEmphasized;

// ---- Reading -------------------------------------------------------------------------------

/// Collects runs, joining neighbours with the same attributes.
class RunCollector {
public:
    void append(const std::string &text, InlinePresentationIntent intent, const std::string *link)
    {
        if (text.empty()) {
            return;
        }
        m_characters += text.size();
        if (!m_runs.empty() && !m_runs.back().text.empty() &&
            m_runs.back().inlineIntent == intent && hasLastLink(link)) {
            m_runs.back().text += text;
            return;
        }
        m_runs.push_back(AttributedRun{
            text, intent, link ? std::optional<std::string>(*link) : std::nullopt, std::nullopt});
        m_lastLink = link;
    }

    /// A link without text stays a run of its own, so that saving writes it back.
    void appendEmptyLink(const std::string &link)
    {
        m_runs.push_back(AttributedRun{{}, InlinePresentationIntent::None, link, std::nullopt});
    }

    std::size_t characters() const { return m_characters; }
    std::vector<AttributedRun> take() { return std::move(m_runs); }

private:
    // Compares addresses by identity first: a link's nodes all share one destination, and
    // comparing its text once per node would make a long link in a long text quadratic.
    bool hasLastLink(const std::string *link) const
    {
        const auto &last = m_runs.back().link;
        if (!link || !last) {
            return !link && !last;
        }
        return link == m_lastLink || *link == *last;
    }

    std::vector<AttributedRun> m_runs;
    const std::string *m_lastLink = nullptr;
    std::size_t m_characters = 0;
};

// Walks the tree with a stack of its own: emphasis may nest as deep as the text is long.
std::vector<AttributedRun> flatten(const InlineNodeList &nodes)
{
    struct Frame {
        InlineNodeList::const_iterator next;
        InlineNodeList::const_iterator end;
        InlinePresentationIntent intent;
        const std::string *link;
        /// For a link's frame: the characters collected before it began.
        std::optional<std::size_t> linkStart;
    };
    RunCollector runs;
    std::vector<Frame> stack{
        {nodes.begin(), nodes.end(), InlinePresentationIntent::None, nullptr, std::nullopt}};
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.end) {
            if (frame.linkStart && *frame.linkStart == runs.characters()) {
                runs.appendEmptyLink(*frame.link);
            }
            stack.pop_back();
            continue;
        }
        const InlineNode &node = *frame.next++;
        const auto intent = frame.intent;
        const auto *link = frame.link;
        switch (node.kind) {
        case InlineNode::Kind::Text:
            runs.append(node.text, intent, link);
            break;
        case InlineNode::Kind::Code:
            runs.append(node.text, intent | InlinePresentationIntent::Code, link);
            break;
        case InlineNode::Kind::Emphasis:
            stack.push_back({node.children.begin(), node.children.end(), intent | kEmphasis, link,
                             std::nullopt});
            break;
        case InlineNode::Kind::Strong:
            stack.push_back(
                {node.children.begin(), node.children.end(), intent | kStrong, link, std::nullopt});
            break;
        case InlineNode::Kind::Link:
            stack.push_back({node.children.begin(), node.children.end(), intent, &node.destination,
                             runs.characters()});
            break;
        }
    }
    return runs.take();
}

// ---- Writing -------------------------------------------------------------------------------

std::optional<int> headerLevel(const std::optional<PresentationIntent> &intent)
{
    if (!intent || !intent->headerLevel) {
        return std::nullopt;
    }
    for (int level = 1; level <= 3; ++level) {
        if (*intent->headerLevel == level) {
            return level;
        }
    }
    return std::nullopt;
}

/// The runs as the writer sees them, and as reading its output back must give them: only
/// emphasis and strong emphasis are kept of the inline flags, neighbours that now look alike
/// are joined, a run without characters survives only when it carries a link, and U+0000 is
/// U+FFFD, as the reader takes it.
std::vector<AttributedRun> writtenRuns(const AttributedText &text)
{
    std::vector<AttributedRun> out;
    for (const auto &run : text.runs) {
        const std::string characters = markdown::withoutNul(run.text);
        const auto link =
            run.link ? std::optional<std::string>(markdown::withoutNul(*run.link)) : std::nullopt;
        const auto header = headerLevel(run.presentationIntent);
        if (characters.empty() && !header) {
            if (link) {
                out.push_back(AttributedRun{{}, InlinePresentationIntent::None, link, {}});
            }
            continue;
        }
        auto intent = InlinePresentationIntent::None;
        if (contains(run.inlineIntent, kEmphasis)) {
            intent = intent | kEmphasis;
        }
        if (contains(run.inlineIntent, kStrong)) {
            intent = intent | kStrong;
        }
        auto block =
            header ? std::optional<PresentationIntent>(PresentationIntent{header}) : std::nullopt;
        // A header keeps a prefix per run, so header runs are never joined.
        if (!header && !out.empty() && !out.back().text.empty() && !out.back().presentationIntent &&
            out.back().inlineIntent == intent && out.back().link == link) {
            out.back().text += characters;
            continue;
        }
        out.push_back(AttributedRun{characters, intent, link, std::move(block)});
    }
    return out;
}

bool isAsciiPunctuation(char32_t c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

/// How far the writer goes to make the reader see what it meant.
enum class Style {
    /// Text exactly as typed, nothing escaped; only for text with no formatting at all.
    Verbatim,
    /// Markup characters escaped, every marker "*", a character beside a marker written as a
    /// character reference only where the marker could not do its job otherwise.
    Plain,
    /// As `Plain`, but a marker nested in another or following a closing one uses "_" where
    /// "*" would pair with the wrong marker.
    Alternating,
    /// As `Alternating`, with every character beside a marker written as a reference and every
    /// "&" and "<" escaped.
    Guarded,
};

/// Escapes what the reader would take for markup. `following` is the text written next: an
/// entity or autolink begun here may end there.
std::string escapeText(std::string_view text, std::string_view following, bool inLink, Style style)
{
    // Longer than any character reference the reader decodes.
    constexpr std::size_t kEntityLookahead = 64;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool escape =
            c == '\\' || c == '*' || c == '_' || c == '`' || c == '[' || (c == ']' && inLink);
        if (c == '&') {
            std::string ahead(text.substr(i, kEntityLookahead));
            ahead.append(following.substr(0, kEntityLookahead - ahead.size()));
            std::size_t length = 0;
            escape = style == Style::Guarded || markdown::decodeEntity(ahead, length).has_value();
        } else if (c == '<') {
            // An autolink needs a character other than white space right after "<"; at the end
            // of the text the next text supplies it.
            escape = style == Style::Guarded || i + 1 == text.size() ||
                     !std::isspace(static_cast<unsigned char>(text[i + 1]));
        }
        if (escape) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

std::string characterReference(char32_t c)
{
    return "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
}

/// Link addresses are written as they are when the reader takes them back so, else between
/// angle brackets with the characters that would end or change them escaped.
std::string writeDestination(const std::string &destination)
{
    bool bare = destination.empty() || destination.front() != '<';
    int depth = 0;
    for (std::size_t i = 0; i < destination.size() && bare; ++i) {
        const auto c = static_cast<unsigned char>(destination[i]);
        std::size_t length = 0;
        if (c <= 0x20 || c == 0x7F || c == '\\' ||
            (c == '&' && markdown::decodeEntity(std::string_view(destination).substr(i), length))) {
            bare = false;
        } else if (c == '(') {
            bare = ++depth <= 32;
        } else if (c == ')') {
            bare = --depth >= 0;
        }
    }
    if (bare && depth == 0) {
        return destination;
    }
    std::string out = "<";
    for (const char c : destination) {
        if (c == '\n' || c == '\r') {
            out += characterReference(static_cast<unsigned char>(c));
            continue;
        }
        if (c == '\\' || c == '<' || c == '>' || c == '&') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + ">";
}

/// One piece of the output: literal syntax, a run's text, or a run of emphasis markers.
struct Token {
    enum class Kind { Syntax, Text, Markers };
    enum class Role { Open, Close, Both };

    Kind kind = Kind::Syntax;
    /// Syntax: the characters. Text: the run's characters, unescaped.
    std::string text;
    /// Text: the next text written, for escapes that look ahead.
    std::string_view following;
    bool inLink = false;
    /// Text: write the first or last character as a character reference, which makes the
    /// marker beside it see punctuation.
    bool referenceFirst = false;
    bool referenceLast = false;
    /// Markers.
    char marker = '*';
    int count = 0;
    Role role = Role::Open;
};

std::string render(const Token &token, Style style)
{
    switch (token.kind) {
    case Token::Kind::Syntax:
        return token.text;
    case Token::Kind::Markers:
        return std::string(static_cast<std::size_t>(token.count), token.marker);
    case Token::Kind::Text:
        break;
    }
    std::string_view middle = token.text;
    std::string head;
    std::string tail;
    if (token.referenceFirst && !middle.empty()) {
        std::size_t length = 1;
        while (length < middle.size() &&
               (static_cast<unsigned char>(middle[length]) & 0xC0) == 0x80) {
            ++length;
        }
        head = characterReference(markdown::codePointAt(middle, 0));
        middle.remove_prefix(length);
    }
    if (token.referenceLast && !middle.empty()) {
        std::size_t start = middle.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(middle[start]) & 0xC0) == 0x80) {
            --start;
        }
        tail = characterReference(markdown::codePointAt(middle, start));
        middle.remove_suffix(middle.size() - start);
    }
    return head + escapeText(middle, tail.empty() ? token.following : tail, token.inLink, style) +
           tail;
}

enum class Mark { Emphasis, Strong };

int markerCount(Mark mark)
{
    return mark == Mark::Strong ? 2 : 1;
}

/// Lays the runs out as tokens: links as brackets around their runs, and emphasis markers
/// opened and closed across runs so that neighbours with the same emphasis share one pair.
class Layout {
public:
    Layout(const std::vector<AttributedRun> &runs, Style style) : m_style(style)
    {
        std::size_t i = 0;
        while (i < runs.size()) {
            const auto &run = runs[i];
            if (const auto level = headerLevel(run.presentationIntent)) {
                syntax(std::string(static_cast<std::size_t>(*level), '#') + " ");
            }
            // A group: the runs written between one pair of brackets, or between two links.
            std::size_t end = i + 1;
            if (!run.text.empty() && !run.presentationIntent) {
                while (end < runs.size() && !runs[end].text.empty() &&
                       !runs[end].presentationIntent && runs[end].link == run.link) {
                    ++end;
                }
            }
            if (run.link) {
                syntax("[");
            }
            group(runs, i, end, run.link.has_value());
            if (run.link) {
                syntax("](" + writeDestination(*run.link) + ")");
            }
            i = end;
        }
    }

    std::vector<Token> &tokens() { return m_tokens; }

private:
    struct Open {
        Mark mark;
        char marker;
    };

    void syntax(std::string text)
    {
        Token token;
        token.text = std::move(text);
        m_tokens.push_back(std::move(token));
    }

    void group(const std::vector<AttributedRun> &runs, std::size_t begin, std::size_t end,
               bool inLink)
    {
        std::vector<Open> open;
        for (std::size_t i = begin; i < end; ++i) {
            const auto &run = runs[i];
            if (run.text.empty()) {
                continue;
            }
            const auto wants = [&](std::size_t at, Mark mark) {
                return contains(runs[at].inlineIntent, mark == Mark::Strong ? kStrong : kEmphasis);
            };
            // Close from the innermost mark down to the outermost one this run no longer has.
            std::size_t keep = 0;
            while (keep < open.size() && wants(i, open[keep].mark)) {
                ++keep;
            }
            while (open.size() > keep) {
                markers(open.back().marker, markerCount(open.back().mark), Token::Role::Close);
                open.pop_back();
            }
            // Open what is new, the mark that lasts longer outermost.
            std::vector<std::pair<std::size_t, Mark>> opening;
            for (const Mark mark : {Mark::Strong, Mark::Emphasis}) {
                const bool isOpen = std::any_of(open.begin(), open.end(),
                                                [&](const Open &o) { return o.mark == mark; });
                if (wants(i, mark) && !isOpen) {
                    std::size_t last = i;
                    while (last + 1 < end && wants(last + 1, mark)) {
                        ++last;
                    }
                    opening.emplace_back(last, mark);
                }
            }
            std::sort(opening.begin(), opening.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
            if (!opening.empty()) {
                const char marker = openingMarker(open);
                int count = 0;
                for (const auto &[last, mark] : opening) {
                    open.push_back({mark, marker});
                    count += markerCount(mark);
                }
                markers(marker, count, Token::Role::Open);
            }
            Token token;
            token.kind = Token::Kind::Text;
            token.text = run.text;
            token.inLink = inLink;
            m_tokens.push_back(std::move(token));
        }
        while (!open.empty()) {
            markers(open.back().marker, markerCount(open.back().mark), Token::Role::Close);
            open.pop_back();
        }
    }

    // "*" unless the reader could pair it with a "*" still open around it, or take it for part
    // of the closing "*" run just written.
    char openingMarker(const std::vector<Open> &open) const
    {
        if (m_style == Style::Plain) {
            return '*';
        }
        const bool starOpen =
            std::any_of(open.begin(), open.end(), [](const Open &o) { return o.marker == '*'; });
        const bool starJustClosed = !m_tokens.empty() &&
                                    m_tokens.back().kind == Token::Kind::Markers &&
                                    m_tokens.back().marker == '*';
        return starOpen || starJustClosed ? '_' : '*';
    }

    void markers(char marker, int count, Token::Role role)
    {
        if (!m_tokens.empty() && m_tokens.back().kind == Token::Kind::Markers &&
            m_tokens.back().marker == marker) {
            // Markers side by side are one run to the reader.
            auto &last = m_tokens.back();
            last.count += count;
            if (last.role != role) {
                last.role = Token::Role::Both;
            }
            return;
        }
        Token token;
        token.kind = Token::Kind::Markers;
        token.marker = marker;
        token.count = count;
        token.role = role;
        m_tokens.push_back(std::move(token));
    }

    Style m_style;
    std::vector<Token> m_tokens;
};

/// Writes characters beside markers as references until every marker run can open or close as
/// it must (or nothing more can be done about it).
void makeMarkersFlank(std::vector<Token> &tokens, Style style)
{
    const auto edge = [&](std::size_t index, bool first) -> char32_t {
        const std::string text = render(tokens[index], style);
        if (text.empty()) {
            return U' ';
        }
        return first ? markdown::codePointAt(text, 0)
                     : markdown::codePointBefore(text, text.size());
    };
    const auto isText = [&](std::size_t index) {
        return tokens[index].kind == Token::Kind::Text && !tokens[index].text.empty();
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != Token::Kind::Markers || style != Style::Guarded) {
            continue;
        }
        if (i > 0 && isText(i - 1) && !isAsciiPunctuation(edge(i - 1, false))) {
            tokens[i - 1].referenceLast = true;
        }
        if (i + 1 < tokens.size() && isText(i + 1) && !isAsciiPunctuation(edge(i + 1, true))) {
            tokens[i + 1].referenceFirst = true;
        }
    }
    const auto works = [&](std::size_t i) {
        const auto &token = tokens[i];
        const char32_t before = i > 0 ? edge(i - 1, false) : U' ';
        const char32_t after = i + 1 < tokens.size() ? edge(i + 1, true) : U' ';
        const auto flanking = markdown::delimiterFlanking(token.marker, before, after);
        switch (token.role) {
        case Token::Role::Open:
            return flanking.canOpen;
        case Token::Role::Close:
            return flanking.canClose;
        case Token::Role::Both:
            return flanking.canOpen && flanking.canClose;
        }
        SAYVELO_UNREACHABLE("unknown marker role");
    };
    // One reference is tried before two, the one before the markers first.
    const auto referencesToTry = [&](std::size_t i) {
        std::vector<std::vector<bool *>> options;
        bool *before = i > 0 && isText(i - 1) && !tokens[i - 1].referenceLast
                           ? &tokens[i - 1].referenceLast
                           : nullptr;
        bool *after = i + 1 < tokens.size() && isText(i + 1) && !tokens[i + 1].referenceFirst
                          ? &tokens[i + 1].referenceFirst
                          : nullptr;
        if (before) {
            options.push_back({before});
        }
        if (after) {
            options.push_back({after});
        }
        if (before && after) {
            options.push_back({before, after});
        }
        return options;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind != Token::Kind::Markers || works(i)) {
                continue;
            }
            const auto options = referencesToTry(i);
            for (std::size_t o = 0; o < options.size(); ++o) {
                for (bool *flag : options[o]) {
                    *flag = true;
                }
                if (works(i) || o + 1 == options.size()) {
                    changed = true;
                    break;
                }
                for (bool *flag : options[o]) {
                    *flag = false;
                }
            }
        }
    }
}

std::string write(const std::vector<AttributedRun> &runs, Style style)
{
    Layout layout(runs, style);
    auto &tokens = layout.tokens();
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Kind::Text && tokens[i + 1].kind == Token::Kind::Text) {
            tokens[i].following = tokens[i + 1].text;
        }
    }
    if (style != Style::Verbatim) {
        makeMarkersFlank(tokens, style);
    }
    std::string out;
    for (const auto &token : tokens) {
        out += token.kind == Token::Kind::Text && style == Style::Verbatim ? token.text
                                                                           : render(token, style);
    }
    return out;
}

} // namespace

std::string AttributedText::characters() const
{
    std::string out;
    for (const auto &run : runs) {
        out += run.text;
    }
    return out;
}

AttributedText MarkdownConverter::attributed(std::string_view markdown)
{
    AttributedText result;
    const auto nodes = markdown::parseInline(markdown);
    if (!nodes) {
        // U+0000 reads as U+FFFD here too: the writer always writes it so, and reading what it
        // wrote must give these runs again.
        if (!markdown.empty()) {
            result.runs.push_back(AttributedRun{markdown::withoutNul(markdown), {}, {}, {}});
        }
        return result;
    }
    result.runs = flatten(*nodes);
    return result;
}

std::string MarkdownConverter::markdown(const AttributedText &text)
{
    const auto runs = writtenRuns(text);
    const bool formatted = std::any_of(runs.begin(), runs.end(), [](const AttributedRun &run) {
        return run.inlineIntent != InlinePresentationIntent::None || run.link ||
               run.presentationIntent;
    });
    const bool headers = std::any_of(runs.begin(), runs.end(), [](const AttributedRun &run) {
        return run.presentationIntent.has_value();
    });
    // Reading back cannot give header runs (a "#" stays text), so with headers the first
    // escaped form is final. Otherwise each form is tried until reading it back gives the runs:
    // text nobody formatted stays as typed whenever that reads back the same, and markup is
    // kept plain unless the reader would pair its markers differently.
    const Style styles[] = {Style::Verbatim, Style::Plain, Style::Alternating, Style::Guarded};
    std::string written;
    for (const Style style : styles) {
        if (style == Style::Verbatim && formatted) {
            continue;
        }
        written = write(runs, style);
        if (headers || style == Style::Guarded || attributed(written).runs == runs) {
            break;
        }
    }
    return written;
}

} // namespace sayvelo
