// Row texts cut by user-perceived characters and dates in the user's locale.
#include "Search/SearchRowText.hpp"

#include <Core/UnicodeText.hpp>

namespace sayvelo::SearchRowText {

// Builds each row's strings from the record passed in and keeps nothing between calls: a note's
// title is copied whole, longer texts are cut by whole graphemes, and timestamps go through the
// locale helpers.
std::string noteTitle(const NoteRecord &note) { return note.title; }

std::string noteSubtitle(const NoteRecord &note)
{
    return unicode::graphemePrefix(note.contentMarkdown, kNoteSubtitleCharacters);
}

std::string dictationTitle(const TranscriptionRecord &record)
{
    return unicode::graphemePrefix(record.text, kDictationTitleCharacters);
}

std::string dictationSubtitle(const TranscriptionRecord &record, const LocaleSettings &settings)
{
    // The skeleton names only the fields wanted; the locale decides their order and separators,
    // and `j` takes its preferred 12- or 24-hour clock.
    return formatDateSkeleton(record.timestamp, "yMMMdjmm", settings);
}

std::string historyDetail(const TranscriptionRecord &record, Instant now,
                          const LocaleSettings &settings)
{
    return relativeDateText(record.timestamp, now, settings) + " \u00B7 " + record.backend;
}

} // namespace sayvelo::SearchRowText
