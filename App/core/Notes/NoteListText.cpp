// Preview, empty-state and title texts of the notes screen.
#include "Notes/NoteListText.hpp"

#include <LocalizationKit/L10n.hpp>

#include <array>

namespace sayvelo {

// Produces the preview, empty-list and saved-title texts for notes, each from its argument alone.
// The preview makes one full pass over the text per marker, each pass working on the result of the
// one before.
std::string notePreviewText(std::string_view markdown)
{
    // Longer heading markers have to come first: "## Plan" becomes "Plan", whereas removing "# "
    // first would leave "#Plan".
    static constexpr std::array<std::string_view, 7> kMarkers = {"**", "__",   "*",  "_",
                                                                 "### ", "## ", "# "};
    std::string text(markdown);
    for (const std::string_view marker : kMarkers) {
        std::string next;
        next.reserve(text.size());
        std::size_t start = 0;
        for (std::size_t found = text.find(marker); found != std::string::npos;
             found = text.find(marker, start)) {
            next.append(text, start, found - start);
            // The search goes on behind the removed marker in the old text, so characters that
            // only meet through the removal are not matched in this pass.
            start = found + marker.size();
        }
        next.append(text, start, std::string::npos);
        text = std::move(next);
    }
    return text;
}

NoteListEmptyState noteListEmptyState(std::string_view query)
{
    if (query.empty()) {
        return {L10n::Notes::emptyListTitle(), "tray", L10n::Notes::emptyListHint()};
    }
    return {L10n::History::noMatchesTitle(), "magnifyingglass", L10n::History::noMatchesHint()};
}

std::string noteTitleForSave(const std::string &fieldText)
{
    return fieldText.empty() ? L10n::Notes::untitled() : fieldText;
}

} // namespace sayvelo
