// The text accessors and the table, both expanded from L10nTexts.def.
#include "LocalizationKit/L10n.hpp"

#include "LocalizationKit/TextLookup.hpp"

#include <algorithm>
#include <array>

namespace sayvelo::L10n {
namespace {

// Expands one list of texts twice, so table rows and accessors cannot drift apart: first into
// constant rows, then into functions that pass their key and English text to the shared lookup.
// SAYVELO_TEXT must be defined before each include and undefined after it.
constexpr std::array kTable = {
#define SAYVELO_TEXT(group, accessor, key, english) TextEntry{#group, #accessor, key, english},
#include "LocalizationKit/L10nTexts.def"
#undef SAYVELO_TEXT
};

} // namespace

#define SAYVELO_TEXT(group, accessor, key, english)                                                \
    std::string group::accessor()                                                                  \
    {                                                                                              \
        return TextLookup::shared().text(key, english);                                            \
    }
#include "LocalizationKit/L10nTexts.def"
#undef SAYVELO_TEXT

std::span<const TextEntry> textTable()
{
    return kTable;
}

const TextEntry *findText(std::string_view key)
{
    // Scans in table order, so the first row would win if a key occurred twice.
    const auto found = std::find_if(kTable.begin(), kTable.end(),
                                    [&](const TextEntry &entry) { return entry.key == key; });
    // Points into the constant table, so the result never dangles.
    return found != kTable.end() ? &*found : nullptr;
}

} // namespace sayvelo::L10n
