// Parsing the placeholders of a text, shared by the formatter and the translation check.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace sayvelo::l10n {

enum class PlaceholderKind { Text, Integer };

/// One piece of a parsed text: literal characters, or a placeholder taking the argument at
/// `position` (1-based).
struct FormatPiece {
    std::string_view literal;
    std::size_t position = 0;
    PlaceholderKind kind = PlaceholderKind::Text;
    bool isPlaceholder = false;
};

/// `text` cut into literals and placeholders; "%%" becomes a literal "%". Nothing when the text
/// holds a "%" sequence that is not a placeholder, mixes numbered and unnumbered placeholders,
/// uses position 0 or a position beyond 99.
std::optional<std::vector<FormatPiece>> parsePlaceholders(std::string_view text);

/// The argument kinds a valid text expects, by position; nothing when `text` does not parse,
/// leaves a position unused below its highest one, or gives one position two kinds.
std::optional<std::map<std::size_t, PlaceholderKind>> placeholderSignature(std::string_view text);

} // namespace sayvelo::l10n
