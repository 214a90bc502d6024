// User text through ICU: grapheme breaks over the UTF-8 bytes themselves, properties, case
// mapping and normalisation.
#include "Core/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace sayvelo::unicode {
namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
    void operator()(UText *text) const { utext_close(text); }
};

// Calls `visit(byteOffset)` for each grapheme boundary after the start until it returns false.
// The break iterator reads the bytes in place, so the offsets cut the caller's own bytes and
// ill-formed ones pass through untouched.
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
    if (U_SUCCESS(status)) {
        ubrk_setUText(iterator.get(), utext.get(), &status);
    }
    if (U_FAILURE(status)) {
        // Without ICU's break rules each code point stands alone, which only matters for
        // combining sequences; ICU ships its rules, so this does not happen in practice.
        const auto length = static_cast<std::int32_t>(text.size());
        for (std::int32_t next = 0; next < length;) {
            UChar32 c = 0;
            U8_NEXT(text.data(), next, length, c);
            if (!visit(static_cast<std::size_t>(next))) {
                return;
            }
        }
        return;
    }
    for (std::int32_t end = ubrk_following(iterator.get(), 0); end != UBRK_DONE;
         end = ubrk_next(iterator.get())) {
        if (!visit(static_cast<std::size_t>(end))) {
            return;
        }
    }
}

bool isWhiteSpace(UChar32 c)
{
    return c >= 0 && u_isUWhiteSpace(c);
}

// The byte range of `text` left once White_Space is taken off both ends.
std::pair<std::size_t, std::size_t> trimmedRange(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    std::int32_t end = length;
    for (std::int32_t next = begin; begin < end; begin = next) {
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        if (!isWhiteSpace(c)) {
            break;
        }
    }
    for (std::int32_t previous = end; end > begin; end = previous) {
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (!isWhiteSpace(c)) {
            break;
        }
    }
    return {static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
}

icu::UnicodeString fromUtf8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Calls `visit(start, end, ruleStatus)` for each segment of `text` that an iterator made by
// `make` finds; none when ICU cannot make the iterator.
template <typename Visit>
void forEachSegment(icu::BreakIterator *(*make)(const icu::Locale &, UErrorCode &),
                    const icu::UnicodeString &text, Visit visit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> boundaries(make(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return;
    }
    boundaries->setText(text);
    for (int32_t start = boundaries->first(), end = boundaries->next();
         end != icu::BreakIterator::DONE; start = end, end = boundaries->next()) {
        visit(start, end, boundaries->getRuleStatus());
    }
}

} // namespace

std::size_t graphemeCount(std::string_view text)
{
    std::size_t count = 0;
    forEachGraphemeEnd(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count)
{
    if (count == 0) {
        return {};
    }
    std::size_t seen = 0;
    std::size_t cut = text.size();
    forEachGraphemeEnd(text, [&](std::size_t end) {
        if (++seen == count) {
            cut = end;
            return false;
        }
        return true;
    });
    return std::string(text.substr(0, cut));
}

std::string trimmed(std::string_view text)
{
    const auto [begin, end] = trimmedRange(text);
    return std::string(text.substr(begin, end - begin));
}

bool isBlank(std::string_view text)
{
    const auto [begin, end] = trimmedRange(text);
    return begin == end;
}

std::string lowercased(std::string_view text)
{
    return toUtf8(fromUtf8(text).toLower(icu::Locale::getRoot()));
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    const auto left = nfc->normalize(fromUtf8(a), status);
    const auto right = nfc->normalize(fromUtf8(b), status);
    return U_SUCCESS(status) && left == right;
}

std::vector<std::string> splitAtSpaces(std::string_view text)
{
    const auto u = fromUtf8(text);
    std::vector<std::string> pieces;
    int32_t pieceStart = 0;
    forEachSegment(&icu::BreakIterator::createCharacterInstance, u,
                   [&](int32_t start, int32_t end, int32_t) {
                       if (end - start == 1 && u.charAt(start) == u' ') {
                           if (start > pieceStart) {
                               pieces.push_back(toUtf8(u.tempSubStringBetween(pieceStart, start)));
                           }
                           pieceStart = end;
                       }
                   });
    if (u.length() > pieceStart) {
        pieces.push_back(toUtf8(u.tempSubStringBetween(pieceStart, u.length())));
    }
    return pieces;
}

std::vector<std::string> words(std::string_view text)
{
    const auto u = fromUtf8(text);
    std::vector<std::string> out;
    forEachSegment(&icu::BreakIterator::createWordInstance, u,
                   [&](int32_t start, int32_t end, int32_t ruleStatus) {
                       // Rule status "none" marks spaces and punctuation between words.
                       if (ruleStatus != UBRK_WORD_NONE) {
                           out.push_back(toUtf8(u.tempSubStringBetween(start, end)));
                       }
                   });
    return out;
}

} // namespace sayvelo::unicode
