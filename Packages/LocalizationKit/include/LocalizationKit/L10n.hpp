// The user-facing texts, each read in the user's language with its English wording as fallback.
#pragma once

#include <span>
#include <string>
#include <string_view>

/// One function per text, in a namespace per screen or area: `L10n::Auth::signIn()`. Each call
/// looks the text's key up in the module's translations, then the application's, and returns
/// the English text when neither has one; it never fails. Any thread. Format texts come back
/// with their placeholders; fill them with `formatText`, never with printf.
namespace sayvelo::L10n {

#define SAYVELO_TEXT(group, accessor, key, english)                                                \
    namespace group {                                                                              \
    std::string accessor();                                                                        \
    }
#include "LocalizationKit/L10nTexts.def"
#undef SAYVELO_TEXT

/// One row of the text table.
struct TextEntry {
    std::string_view group;
    std::string_view accessor;
    std::string_view key;
    std::string_view english;
};

/// Every text in table order, for the lookup's checks, tools and tests.
std::span<const TextEntry> textTable();

/// The table row of `key`, or null when the table has no such key.
const TextEntry *findText(std::string_view key);

/// What a table lookup answers for a key it has no translation of: U+FFFF "__missing__" U+FFFF.
inline constexpr std::string_view missingTextMarker = "\xEF\xBF\xBF__missing__\xEF\xBF\xBF";

} // namespace sayvelo::L10n
