// Canonical equality and lower-casing through ICU.
#include "UnicodeText.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace sayvelo::syncunicode {

// Compares and lower-cases UTF-8 by converting it to ICU's UTF-16 strings; equal bytes return
// early, and otherwise a failing normaliser counts as unequal.
bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    const auto left = nfd->normalize(icu::UnicodeString::fromUTF8(a), status);
    const auto right = nfd->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

std::string lowercased(std::string_view text)
{
    std::string result;
    // The root locale keeps the result independent of the user's language: a Turkish locale would
    // turn "I" into a dotless "ı", not "i".
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

} // namespace sayvelo::syncunicode
