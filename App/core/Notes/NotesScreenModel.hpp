// The notes screen's state: folders, listed notes, selections, search text and the store work.
#pragma once

#include "Notes/NoteSaves.hpp"

#include <PersistenceKit/FoldersStore.hpp>
#include <PersistenceKit/NoteRecord.hpp>

#include <Core/Assert.hpp>
#include <Core/WeakToken.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class Clock;
class MainQueue;
class NotesStore;
class SemanticIndexer;
class ThreadPool;

/// Lists the notes of the chosen folder (at most 200) or the search hits (at most 50, any
/// folder), keeps the chosen note while it stays listed (else the first listed, or none), and
/// creates and deletes notes and folders. Store work runs on the pool; only the newest listing
/// is shown. A failed note save or deletion is shown as `errorMessage`; a failed listing shows
/// an empty list and a failed folder read an empty tree. New notes are indexed, deleted ones
/// dropped from the index. Main thread only; owned by the notes screen for one showing.
class NotesScreenModel {
public:
    static constexpr std::int64_t kListLimit = 200;
    static constexpr std::int64_t kSearchLimit = 50;

    /// The stores, the indexer (may be null) and the executors outlive the model; its saves
    /// may outlive it.
    NotesScreenModel(NotesStore &notesStore, FoldersStore &foldersStore,
                     SemanticIndexer *semanticIndexer, ThreadPool &pool, MainQueue &mainQueue,
                     Clock &clock);
    ~NotesScreenModel();
    NotesScreenModel(const NotesScreenModel &) = delete;
    NotesScreenModel &operator=(const NotesScreenModel &) = delete;

    /// Called after every change of what the screen shows.
    std::function<void()> onChanged;

    /// The screen came on screen: reads the folders and lists the notes.
    void show();

    const FoldersStore::Tree &folderTree() const { return m_folderTree; }
    const std::vector<NoteRecord> &notes() const { return m_notes; }
    const std::optional<std::string> &selectedFolderID() const { return m_selectedFolderID; }
    const std::optional<std::string> &selectedNoteID() const { return m_selectedNoteID; }
    const std::string &query() const { return m_query; }
    /// The listed note that is chosen, if any.
    std::optional<NoteRecord> selected() const;
    /// The last failed save or deletion, for the user.
    const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    void dismissError();

    /// The folder tree's choice (none: all notes); lists again when it changes.
    void setSelectedFolderID(std::optional<std::string> id);
    /// The list's choice.
    void setSelectedNoteID(std::optional<std::string> id);
    /// The search field's text as typed; lists again when it changes.
    void setQuery(std::string query);

    /// Lists the notes again (search hits when the trimmed query is not empty).
    void reloadNotes();
    /// Creates "New Folder" inside the chosen folder (or at the top) and reads the tree again.
    void addFolder();
    /// Creates an "Untitled" note in the chosen folder, chooses it, lists again and indexes it.
    void addNote();
    /// Marks the note deleted (dropping its waiting saves), clears the choice when it was the
    /// chosen note, lists again and drops it from the index. A failed deletion keeps the note,
    /// its choice and its index entry, stores its waiting edits and is shown.
    void deleteNote(const std::string &id);

    /// What the editors save through.
    const std::shared_ptr<NoteSaves> &saves() const { return m_saves; }
    /// The callback an editor runs after each save attempt: lists again and shows a failure.
    NoteSaves::Done editorOnChange();

    /// True when no store work of this model is under way.
    bool isIdle() const { return m_inFlight == 0; }

private:
    void reloadTree();
    void applyNotes(std::vector<NoteRecord> notes);
    void setError(std::optional<std::string> error);
    void changed();
    template <typename Work, typename Reply>
    void run(Work work, Reply reply);

    NotesStore &m_notesStore;
    FoldersStore &m_foldersStore;
    SemanticIndexer *m_indexer;
    ThreadPool &m_pool;
    MainQueue &m_mainQueue;
    Clock &m_clock;
    std::shared_ptr<NoteSaves> m_saves;
    FoldersStore::Tree m_folderTree;
    std::vector<NoteRecord> m_notes;
    std::optional<std::string> m_selectedFolderID;
    std::optional<std::string> m_selectedNoteID;
    std::string m_query;
    std::optional<std::string> m_errorMessage;
    // Raised by every listing; an answer is shown only while it is the newest.
    std::uint64_t m_listGeneration = 0;
    std::uint64_t m_treeGeneration = 0;
    int m_inFlight = 0;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
