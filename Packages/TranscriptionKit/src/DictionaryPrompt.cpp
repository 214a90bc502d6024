// Building the recognition prompt from dictionary entries.
#include "TranscriptionKit/DictionaryPrompt.hpp"

#include <Core/UnicodeText.hpp>

namespace sayvelo::DictionaryPrompt {

// Joins the trimmed, non-empty words and cuts the text to characterBudget graphemes, so a long
// list loses its end, perhaps within a word. " tea ", "" and "milk" give "tea, milk".
std::string build(const std::vector<std::string> &words)
{
    std::string joined;
    for (const auto &word : words) {
        const std::string entry = unicode::trimmed(word);
        if (entry.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += entry;
    }
    return unicode::graphemePrefix(joined, characterBudget);
}

} // namespace sayvelo::DictionaryPrompt
