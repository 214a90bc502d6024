// Markdown to runs and back.
#include "PersistenceKit/MarkdownConverter.hpp"

#include "HtmlEntities.hpp"
#include "InlineMarkdownParser.hpp"

#include <cctype>

namespace sayvelo {
namespace {

using markdown::InlineNode;

void appendRun(std::vector<AttributedRun> &runs, const std::string &text,
               InlinePresentationIntent intent, const std::optional<std::string> &link)
{
    if (text.empty()) {
        return;
    }
    if (!runs.empty() && runs.back().inlineIntent == intent && runs.back().link == link) {
        runs.back().text += text;
        return;
    }
    runs.push_back(AttributedRun{text, intent, link, std::nullopt});
}

void flatten(const std::list<InlineNode> &nodes, InlinePresentationIntent intent,
             const std::optional<std::string> &link, std::vector<AttributedRun> &runs)
{
    for (const auto &node : nodes) {
        switch (node.kind) {
        case InlineNode::Kind::Text:
            appendRun(runs, node.text, intent, link);
            break;
        case InlineNode::Kind::Code:
            appendRun(runs, node.text, intent | InlinePresentationIntent::Code, link);
            break;
        case InlineNode::Kind::Emphasis:
            flatten(node.children, intent | InlinePresentationIntent::Emphasized, link, runs);
            break;
        case InlineNode::Kind::Strong:
            flatten(node.children, intent | InlinePresentationIntent::StronglyEmphasized, link,
                    runs);
            break;
        case InlineNode::Kind::Link:
            flatten(node.children, intent, node.destination, runs);
            break;
        }
    }
}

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

// A run written with no markup of its own: its literal characters are what the user typed.
bool writesWithoutMarkup(const AttributedRun &run)
{
    return !contains(run.inlineIntent, InlinePresentationIntent::Emphasized) &&
           !contains(run.inlineIntent, InlinePresentationIntent::StronglyEmphasized) && !run.link &&
           !headerLevel(run.presentationIntent);
}

// `following` is the text of the next run: an entity or autolink begun here may end there.
std::string escapeLiteral(const std::string &text, std::string_view following)
{
    // Longer than any character reference the reader decodes.
    constexpr std::size_t kEntityLookahead = 64;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool startsEntity = false;
        if (c == '&') {
            std::string ahead = text.substr(i, kEntityLookahead);
            ahead.append(following.substr(0, kEntityLookahead - ahead.size()));
            std::size_t length = 0;
            startsEntity = markdown::decodeEntity(ahead, length).has_value();
        }
        // An autolink needs a character other than white space right after "<"; at the end of
        // the run the next run supplies it.
        const bool mayStartAutolink =
            c == '<' &&
            (i + 1 == text.size() || !std::isspace(static_cast<unsigned char>(text[i + 1])));
        if (c == '\\' || c == '*' || c == '_' || c == '`' || c == '[' || startsEntity ||
            mayStartAutolink) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

enum class Escaping { None, LiteralRuns };

std::string write(const AttributedText &text, Escaping escaping)
{
    std::string result;
    for (std::size_t index = 0; index < text.runs.size(); ++index) {
        const auto &run = text.runs[index];
        const bool plain = writesWithoutMarkup(run);
        const std::string_view following =
            index + 1 < text.runs.size() ? std::string_view(text.runs[index + 1].text) : "";
        std::string piece = (plain && escaping == Escaping::LiteralRuns)
                                ? escapeLiteral(run.text, following)
                                : run.text;
        if (contains(run.inlineIntent, InlinePresentationIntent::StronglyEmphasized)) {
            piece = "**" + piece + "**";
        }
        if (contains(run.inlineIntent, InlinePresentationIntent::Emphasized)) {
            piece = "*" + piece + "*";
        }
        if (run.link) {
            piece = "[" + piece + "](" + *run.link + ")";
        }
        if (const auto level = headerLevel(run.presentationIntent)) {
            piece = std::string(static_cast<std::size_t>(*level), '#') + " " + piece;
        }
        result += piece;
    }
    return result;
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
        if (!markdown.empty()) {
            result.runs.push_back(AttributedRun{std::string(markdown), {}, {}, {}});
        }
        return result;
    }
    flatten(*nodes, InlinePresentationIntent::None, std::nullopt, result.runs);
    return result;
}

std::string MarkdownConverter::markdown(const AttributedText &text)
{
    bool formatted = false;
    for (const auto &run : text.runs) {
        formatted = formatted || !writesWithoutMarkup(run);
    }
    if (!formatted) {
        // Unformatted text is kept to the letter whenever reading it back gives the same
        // characters with no formatting; only otherwise are its markup characters escaped.
        std::string plain = write(text, Escaping::None);
        const auto reread = attributed(plain);
        bool same = reread.characters() == plain;
        for (const auto &run : reread.runs) {
            same = same && writesWithoutMarkup(run) &&
                   !contains(run.inlineIntent, InlinePresentationIntent::Code);
        }
        if (same) {
            return plain;
        }
    }
    return write(text, Escaping::LiteralRuns);
}

} // namespace sayvelo
