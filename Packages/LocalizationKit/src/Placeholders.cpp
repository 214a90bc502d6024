// The placeholder grammar of the text table.
#include "Placeholders.hpp"

namespace sayvelo::l10n {
namespace {

// Splits a format text into literal and placeholder pieces, then reduces those pieces to a map
// from argument position to kind. One malformed placeholder rejects the whole text with nullopt,
// which the signature step passes on. The pieces are views into the caller's text and must not
// outlive it.
constexpr std::size_t kMaxPosition = 99;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::vector<FormatPiece>> parsePlaceholders(std::string_view text)
{
    std::vector<FormatPiece> pieces;
    std::size_t literalStart = 0;
    std::size_t nextSequential = 1;
    bool sawNumbered = false;
    bool sawUnnumbered = false;
    std::size_t i = 0;
    const auto flushLiteral = [&](std::size_t end) {
        if (end > literalStart) {
            pieces.push_back({text.substr(literalStart, end - literalStart)});
        }
    };
    while (i < text.size()) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        flushLiteral(i);
        std::size_t at = i + 1;
        if (at < text.size() && text[at] == '%') {
            // An escaped percent becomes a one-character literal that views the first "%" of the
            // pair.
            pieces.push_back({text.substr(i, 1)});
            i = at + 1;
            literalStart = i;
            continue;
        }
        std::size_t position = 0;
        std::size_t digitsEnd = at;
        // Three digits are enough to see that "%100$d" exceeds the limit, and the cap keeps the
        // sum from overflowing. With four digits no "$" follows the third, so the text fails below
        // as an unknown conversion.
        while (digitsEnd < text.size() && isDigit(text[digitsEnd]) && digitsEnd - at < 3) {
            ++digitsEnd;
        }
        if (digitsEnd > at && digitsEnd < text.size() && text[digitsEnd] == '$') {
            for (std::size_t d = at; d < digitsEnd; ++d) {
                position = position * 10 + static_cast<std::size_t>(text[d] - '0');
            }
            if (position == 0 || position > kMaxPosition) {
                return std::nullopt;
            }
            sawNumbered = true;
            at = digitsEnd + 1;
        } else {
            sawUnnumbered = true;
            position = nextSequential++;
        }
        FormatPiece piece;
        piece.isPlaceholder = true;
        piece.position = position;
        if (at < text.size() && text[at] == '@') {
            piece.kind = PlaceholderKind::Text;
            at += 1;
        } else if (at < text.size() && text[at] == 'd') {
            piece.kind = PlaceholderKind::Integer;
            at += 1;
        } else if (at + 1 < text.size() && text[at] == 'l' && text[at + 1] == 'd') {
            piece.kind = PlaceholderKind::Integer;
            at += 2;
        } else {
            return std::nullopt;
        }
        // Numbered and unnumbered placeholders can't be mixed: "%1$@ %d" is rejected at its second
        // placeholder.
        if (sawNumbered && sawUnnumbered) {
            return std::nullopt;
        }
        piece.literal = text.substr(i, at - i);
        pieces.push_back(piece);
        i = at;
        literalStart = i;
    }
    flushLiteral(text.size());
    return pieces;
}

std::optional<std::map<std::size_t, PlaceholderKind>> placeholderSignature(std::string_view text)
{
    const auto pieces = parsePlaceholders(text);
    if (!pieces) {
        return std::nullopt;
    }
    std::map<std::size_t, PlaceholderKind> signature;
    for (const auto &piece : *pieces) {
        if (!piece.isPlaceholder) {
            continue;
        }
        // A position may repeat if its kind agrees: "%1$d %1$ld" passes, "%1$d %1$@" does not.
        const auto [slot, inserted] = signature.emplace(piece.position, piece.kind);
        if (!inserted && slot->second != piece.kind) {
            return std::nullopt;
        }
    }
    // Positions are unique and start at 1, so the largest equals the count only when none is
    // skipped. "%1$@ %3$d" has largest 3 but count 2 and is rejected.
    if (!signature.empty() && signature.rbegin()->first != signature.size()) {
        return std::nullopt;
    }
    return signature;
}

} // namespace sayvelo::l10n
