// Loading a note into the editor and scheduling its saves.
#include "Notes/NoteEditorModel.hpp"

#include <PersistenceKit/MarkdownConverter.hpp>

#include <utility>

namespace sayvelo {

// Keeps the title and text being edited apart from the note record and hands each real change to
// the shared NoteSaves under this editor's own key. The loading step has to come before any edit,
// because the setters compare against what it stored. The key is drawn from m_saves, the argument
// having been moved from, so that member must stay declared before m_key.
NoteEditorModel::NoteEditorModel(NoteRecord note, std::shared_ptr<NoteSaves> saves,
                                 NoteSaves::Done onChange)
    : m_note(std::move(note)), m_saves(std::move(saves)), m_onChange(std::move(onChange)),
      m_key(m_saves->newEditorKey())
{
}

void NoteEditorModel::load()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Assigned directly, since going through the setters would schedule a save.
    m_title = m_note.title;
    m_content = MarkdownConverter::attributed(m_note.contentMarkdown);
}

void NoteEditorModel::setNote(NoteRecord note)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_note = std::move(note);
}

void NoteEditorModel::setTitle(std::string title)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // An unchanged title neither starts a save nor restarts the delay of a waiting one.
    if (title == m_title) {
        return;
    }
    m_title = std::move(title);
    scheduleSave();
}

void NoteEditorModel::setContent(AttributedText content)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (content == m_content) {
        return;
    }
    m_content = std::move(content);
    scheduleSave();
}

void NoteEditorModel::scheduleSave()
{
    m_saves->schedule(m_key, NoteSaves::Pending{m_note, m_title, m_content, m_onChange});
}

} // namespace sayvelo
