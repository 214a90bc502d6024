// What the note list shows for a note and for an empty list.
#pragma once

#include <string>
#include <string_view>

namespace sayvelo {

/// A note's preview line: the Markdown with every "**", "__", "*", "_", "### ", "## " and "# "
/// removed, in that order, wherever they occur; nothing else changes. Pure; any thread.
std::string notePreviewText(std::string_view markdown);

/// The empty list's title, symbol name and hint.
struct NoteListEmptyState {
    std::string title;
    std::string symbol;
    std::string hint;

    friend bool operator==(const NoteListEmptyState &, const NoteListEmptyState &) = default;
};

/// "No notes yet" for an empty search text; "No matches" for any other, spaces included.
/// Any thread.
NoteListEmptyState noteListEmptyState(std::string_view query);

/// The title a note is saved with: the field's text unchanged, or "Untitled" when it is empty.
/// Any thread.
std::string noteTitleForSave(const std::string &fieldText);

} // namespace sayvelo
