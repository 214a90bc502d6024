// The formatter of the text table's placeholders; it never hands a text to printf.
#include "LocalizationKit/TextFormat.hpp"

#include "Placeholders.hpp"

#include <vector>

namespace sayvelo {

std::string formatText(std::string_view format, std::initializer_list<FormatArgument> arguments)
{
    const auto pieces = l10n::parsePlaceholders(format);
    // One bad "%" sequence leaves the whole text as it was, its valid placeholders included.
    if (!pieces) {
        return std::string(format);
    }
    const std::vector<FormatArgument> args(arguments);
    std::string out;
    out.reserve(format.size());
    for (const auto &piece : *pieces) {
        if (!piece.isPlaceholder) {
            out += piece.literal;
            continue;
        }
        // Positions start at 1, and the parser refuses 0, so the index below cannot wrap. A
        // placeholder without an argument keeps its own characters: "%d of %d" with {1} gives "1
        // of %d".
        if (piece.position > args.size()) {
            out += piece.literal;
            continue;
        }
        const auto &value = args[piece.position - 1].value();
        if (piece.kind == l10n::PlaceholderKind::Text &&
            std::holds_alternative<std::string_view>(value)) {
            // Arguments go straight to the output and are not parsed again, so "%d%n" as an
            // argument stays literal.
            out += std::get<std::string_view>(value);
        } else if (piece.kind == l10n::PlaceholderKind::Integer &&
                   std::holds_alternative<std::int64_t>(value)) {
            out += std::to_string(std::get<std::int64_t>(value));
        } else {
            out += piece.literal;
        }
    }
    return out;
}

} // namespace sayvelo
