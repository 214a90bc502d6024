// Unicode text rules on ICU.
#include "UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace sayvelo::unicode {
namespace {

// Counts, cuts, trims and compares UTF-8 text by Unicode rules. Counting and cutting share one
// walk over ICU's grapheme boundaries, trimming steps through code points from both ends, and
// comparison normalises both sides to NFC.
bool isTrimmable(UChar32 c)
{
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) {
        return true;
    }
    return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

// Calls `onBoundary` with the byte offset of every grapheme boundary after the start; stops
// when it returns false.
template <typename OnBoundary>
void forEachCharacterEnd(std::string_view text, OnBoundary onBoundary)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Giving up here means the callback never runs: `characterCount` then returns 0 and
    // `prefixCharacters` the whole text.
    if (U_FAILURE(status)) {
        return;
    }
    // A UText over UTF-8 reports boundaries as byte offsets, which callers can use to cut the text
    // directly.
    UText *utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return;
    }
    iterator->setText(utext, status);
    if (U_SUCCESS(status)) {
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
             end = iterator->next()) {
            if (!onBoundary(static_cast<std::size_t>(end))) {
                break;
            }
        }
    }
    utext_close(utext);
}

} // namespace

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    forEachCharacterEnd(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string prefixCharacters(std::string_view text, std::size_t count)
{
    // Needed because `seen` starts counting at 1 and would never equal 0, which would return the
    // whole text.
    if (count == 0) {
        return {};
    }
    std::size_t seen = 0;
    // A text with fewer than `count` characters is kept whole. For "héllo" and 2, the boundaries
    // come at 1 and 3, so the cut is at byte 3.
    std::size_t cut = text.size();
    forEachCharacterEnd(text, [&](std::size_t end) {
        if (++seen == count) {
            cut = end;
            return false;
        }
        return true;
    });
    return std::string(text.substr(0, cut));
}

std::string trimmingWhitespaceAndNewlines(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // A negative code point marks ill-formed UTF-8, which is kept and ends the trimming.
        if (c < 0 || !isTrimmable(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    // Stopping at `start` leaves an empty result for text that is all white space.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !isTrimmable(c)) {
            break;
        }
        end = previous;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b) {
        return true;
    }
    // Precomposed U+00E9 and "e" followed by U+0301 differ in bytes but normalise to the same
    // string.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    const auto left = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size()))),
        status);
    const auto right = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size()))),
        status);
    // ICU calls do nothing once `status` holds a failure, so one check at the end covers both; a
    // failure counts as unequal.
    return U_SUCCESS(status) && left == right;
}

} // namespace sayvelo::unicode
