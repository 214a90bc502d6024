// Grapheme clusters and white space of UTF-8 text, through ICU's break iterator and properties.
#include "UnicodeText.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace sayvelo {
namespace {

// Counts, cuts and trims UTF-8 text without splitting a character, working in byte offsets.
// graphemeCount() and graphemePrefix() both pass a callback to forEachGraphemeEnd(): one counts
// the boundaries, the other stops at the one it wants. trimmedWhitespace() decodes code points
// itself and needs no break iterator. The views returned point into the caller's text, which must
// outlive them.
struct BreakIteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
    void operator()(UText *text) const { utext_close(text); }
};

// Calls `visit(byteOffset)` for each grapheme boundary after the start until it returns false.
template <typename Visit> void forEachGraphemeEnd(std::string_view text, Visit visit)
{
    if (text.empty()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, TextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(
        ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status));
    // ICU calls do nothing once the status holds a failure, so this one check covers both opens.
    if (U_FAILURE(status)) {
        // Without ICU data, fall back to one character per byte rather than failing.
        for (std::size_t i = 1; i <= text.size() && visit(i); ++i) {
        }
        return;
    }
    ubrk_setUText(iterator.get(), utext.get(), &status);
    // Starting after offset 0 keeps the start from being reported as an end. An "e" followed by
    // U+0301 takes three bytes but gives one end, at 3.
    for (std::int32_t end = ubrk_following(iterator.get(), 0); end != UBRK_DONE;
         end = ubrk_next(iterator.get())) {
        if (!visit(static_cast<std::size_t>(end))) {
            return;
        }
    }
}

bool isWhitespace(UChar32 c)
{
    // ICU's decoding macros give a negative value for ill-formed bytes; they count as non-space,
    // so trimming stops there.
    return c >= 0 && u_isUWhiteSpace(c);
}

} // namespace

std::string_view trimmedWhitespace(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!isWhitespace(c)) {
            break;
        }
        begin = next;
    }
    std::int32_t end = length;
    // For text that is all white space, begin has already reached length, so this loop is skipped
    // and the result is empty.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (!isWhitespace(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::size_t graphemeCount(std::string_view text)
{
    std::size_t count = 0;
    forEachGraphemeEnd(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string_view graphemePrefix(std::string_view text, std::size_t count)
{
    if (count == 0) {
        return text.substr(0, 0);
    }
    std::size_t seen = 0;
    // Stays at the full size when the text has fewer than count characters, so the whole text is
    // returned.
    std::size_t cut = text.size();
    forEachGraphemeEnd(text, [&](std::size_t end) {
        // For "abc" and a count of 2, the ends 1 and 2 are visited, cut becomes 2 and the result
        // is "ab".
        if (++seen == count) {
            cut = end;
            return false;
        }
        return true;
    });
    return text.substr(0, cut);
}

} // namespace sayvelo
