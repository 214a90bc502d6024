// Rich text as the note editor hands it over: an ordered list of runs with inline styles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// Inline style flags of a run. Only emphasis and strong emphasis reach Markdown; the other
/// flags keep their characters and lose their markup.
enum class InlinePresentationIntent : std::uint32_t {
    None = 0,
    Emphasized = 1,
    StronglyEmphasized = 2,
    Code = 4,
    Strikethrough = 32,
};

constexpr InlinePresentationIntent operator|(InlinePresentationIntent a, InlinePresentationIntent b)
{
    return static_cast<InlinePresentationIntent>(static_cast<std::uint32_t>(a) |
                                                 static_cast<std::uint32_t>(b));
}

/// True when `set` holds every flag of `flag`.
constexpr bool contains(InlinePresentationIntent set, InlinePresentationIntent flag)
{
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) ==
               static_cast<std::uint32_t>(flag) &&
           flag != InlinePresentationIntent::None;
}

/// The block a run belongs to. Only a header level is ever read.
struct PresentationIntent {
    /// The header level when the block is a header, else none.
    std::optional<int> headerLevel;

    friend bool operator==(const PresentationIntent &, const PresentationIntent &) = default;
};

/// One maximal stretch of characters with the same attributes. Text is UTF-8. A link without
/// text is the one run that may have no characters.
struct AttributedRun {
    std::string text;
    InlinePresentationIntent inlineIntent = InlinePresentationIntent::None;
    /// The link's absolute address text.
    std::optional<std::string> link;
    std::optional<PresentationIntent> presentationIntent;

    friend bool operator==(const AttributedRun &, const AttributedRun &) = default;
};

/// Attributed text: runs in order. Plain value.
struct AttributedText {
    std::vector<AttributedRun> runs;

    /// Every run's characters, concatenated.
    std::string characters() const;
    bool empty() const { return runs.empty(); }

    friend bool operator==(const AttributedText &, const AttributedText &) = default;
};

} // namespace sayvelo
