// Building the recognition prompt from dictionary entries.
#include "TranscriptionKit/DictionaryPrompt.hpp"

#include "UnicodeText.hpp"

namespace sayvelo::DictionaryPrompt {

std::string build(const std::vector<std::string> &words)
{
    std::string joined;
    for (const auto &word : words) {
        const std::string_view entry = trimmedWhitespace(word);
        if (entry.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += entry;
    }
    return std::string(graphemePrefix(joined, characterBudget));
}

} // namespace sayvelo::DictionaryPrompt
