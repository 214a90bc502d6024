// Unicode text operations on ICU.
#include "UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace sayvelo::unicode {
namespace {

// Trims, lower-cases and splits UTF-8 text by decoding it into an ICU string, working there, and
// encoding the result back. Offsets therefore count UTF-16 units, not input bytes. Both splitters
// walk pairs of neighbouring boundaries under the root locale, and return an empty list when ICU
// cannot make the iterator.
bool isTrimmable(UChar32 c)
{
    // Unicode classes these as control characters, so the separator test below would miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) {
        return true;
    }
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string toUtf8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string trimmed(std::string_view text)
{
    const auto u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t start = 0;
    int32_t end = u.length();
    // Steps by whole code points, so a surrogate pair is never cut. Text that is all trimmable
    // ends with `start == end` and gives an empty string.
    while (start < end && isTrimmable(u.char32At(start))) {
        start = u.moveIndex32(start, 1);
    }
    while (end > start) {
        const int32_t previous = u.moveIndex32(end, -1);
        if (!isTrimmable(u.char32At(previous))) {
            break;
        }
        end = previous;
    }
    return toUtf8(u.tempSubStringBetween(start, end));
}

std::string lowercased(std::string_view text)
{
    auto u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Maps the whole string at once, since a mapping may depend on neighbouring letters (Greek
    // final sigma) or change the length.
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::vector<std::string> splitAtSpaces(std::string_view text)
{
    const auto u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::vector<std::string> pieces;
    if (U_FAILURE(status)) {
        return pieces;
    }
    characters->setText(u);
    int32_t pieceStart = 0;
    for (int32_t start = characters->first(), end = characters->next();
         end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
        // For "a  b", the space at 1 closes "a" and moves `pieceStart` to 2; the space at 2 finds
        // nothing to close and moves it to 3.
        if (end - start == 1 && u.charAt(start) == u' ') {
            if (start > pieceStart) {
                pieces.push_back(toUtf8(u.tempSubStringBetween(pieceStart, start)));
            }
            pieceStart = end;
        }
    }
    // No space closes the last piece, so it is added here.
    if (u.length() > pieceStart) {
        pieces.push_back(toUtf8(u.tempSubStringBetween(pieceStart, u.length())));
    }
    return pieces;
}

std::vector<std::string> words(std::string_view text)
{
    const auto u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> boundaries(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    std::vector<std::string> out;
    if (U_FAILURE(status)) {
        return out;
    }
    boundaries->setText(u);
    // The rule status belongs to the boundary just reached, `end`, and so describes the text from
    // `start` to `end`.
    for (int32_t start = boundaries->first(), end = boundaries->next();
         end != icu::BreakIterator::DONE; start = end, end = boundaries->next()) {
        // Rule status "none" marks spaces and punctuation between words.
        if (boundaries->getRuleStatus() != UBRK_WORD_NONE) {
            out.push_back(toUtf8(u.tempSubStringBetween(start, end)));
        }
    }
    return out;
}

} // namespace sayvelo::unicode
