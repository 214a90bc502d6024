// Grapheme cuts and trimming through ICU's character break rules.
#include "Support/UnicodeText.hpp"

#include <Core/Utf8.hpp>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace sayvelo {
namespace {

// ICU's user-perceived character boundaries over `text`, or none when ICU cannot make them.
std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString &text)
{
    // ICU reports failure through the status, so it is checked before the iterator is touched. The
    // root locale keeps the boundaries the same whatever language the user has set.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    // The iterator reads `text` in place, so the caller's string must stay alive and unchanged
    // while it steps.
    characters->setText(text);
    return characters;
}

} // namespace

std::string trimmedWhitespace(std::string_view text)
{
    // The decoding macros below give a negative value for broken sequences, so such text is turned
    // away first.
    if (!isValidUtf8(text)) {
        return std::string(text);
    }
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (!u_isUWhiteSpace(c)) {
            break;
        }
        start = next;
    }
    // The backward scan stops at `start`, so text of nothing but white space ends with both equal
    // and gives an empty string.
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(text.data(), 0, previous, c);
        if (!u_isUWhiteSpace(c)) {
            break;
        }
        // For a space, "a" and a no-break space (bytes 20 61 C2 A0), `start` is 1 and `end` steps
        // from 4 to 2, leaving "a".
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start),
                                   static_cast<std::size_t>(end - start)));
}

std::string graphemePrefix(std::string_view text, std::size_t count)
{
    if (count == 0) {
        return {};
    }
    if (!isValidUtf8(text)) {
        return std::string(text.substr(0, count));
    }
    const auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const auto characters = characterBreaks(unicode);
    if (!characters) {
        return std::string(text);
    }
    // Boundaries count UTF-16 units, not UTF-8 bytes, so the cut is made on `unicode`. For "e", a
    // combining acute and "x", they are 0, 2 and 3; a count of 1 keeps units 0 to 2.
    int32_t end = characters->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) {
            // The text has fewer than `count` characters, so all of it is the prefix.
            return std::string(text);
        }
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::size_t characterCount(std::string_view text)
{
    if (!isValidUtf8(text)) {
        return text.size();
    }
    const auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const auto characters = characterBreaks(unicode);
    if (!characters) {
        // Without break rules this counts code points, so an emoji joined from several counts more
        // than once.
        return static_cast<std::size_t>(unicode.countChar32());
    }
    std::size_t count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

} // namespace sayvelo
