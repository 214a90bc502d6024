// The note editor's state: the title field, the text, and the delayed save after each change.
#pragma once

#include "Notes/NoteDocument.hpp"
#include "Notes/NoteSaves.hpp"

#include <PersistenceKit/AttributedText.hpp>
#include <PersistenceKit/NoteRecord.hpp>

#include <Core/Assert.hpp>

#include <memory>
#include <string>
#include <vector>

namespace sayvelo {

/// Edits one note: `load` reads its title and Markdown without saving anything; every later
/// change of the title or the text schedules a save 0.4 s after the last change, which stores
/// the title ("Untitled" when empty) and the text as Markdown into the note and then calls
/// `onChange`. A waiting save is neither flushed nor dropped when the editor goes away.
/// Main thread only; owned by the editor view of one note.
class NoteEditorModel {
public:
    NoteEditorModel(NoteRecord note, std::shared_ptr<NoteSaves> saves, NoteSaves::Done onChange);

    /// Reads the note's title and Markdown into the editor's state; schedules nothing.
    void load();

    const NoteRecord &note() const { return m_note; }
    /// A newer copy of the same note from the list: kept for later saves, while the title and
    /// text being edited stay as they are.
    void setNote(NoteRecord note);

    const std::string &title() const { return m_title; }
    /// The title field's text; a different text schedules a save.
    void setTitle(std::string title);

    const AttributedText &content() const { return m_content; }
    /// The text as paragraphs for the text view.
    std::vector<EditorParagraph> paragraphs() const { return editorParagraphs(m_content); }
    /// The user changed the text; a different text schedules a save.
    void setContent(AttributedText content);

    /// True while a save waits for its delay.
    bool hasPendingSave() const { return m_saves->hasPending(m_key); }

private:
    void scheduleSave();

    NoteRecord m_note;
    std::shared_ptr<NoteSaves> m_saves;
    NoteSaves::Done m_onChange;
    NoteSaves::EditorKey m_key;
    std::string m_title;
    AttributedText m_content;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
