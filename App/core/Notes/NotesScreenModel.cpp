// Listing, creating and deleting notes and folders for the notes screen.
#include "Notes/NotesScreenModel.hpp"

#include <LocalizationKit/L10n.hpp>
#include <LocalizationKit/TextLookup.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <VectorKit/SemanticIndexer.hpp>

#include <Core/Clock.hpp>
#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <Core/UnicodeText.hpp>
#include <Core/Uuid.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace sayvelo {

NotesScreenModel::NotesScreenModel(NotesStore &notesStore, FoldersStore &foldersStore,
                                   SemanticIndexer *semanticIndexer, ThreadPool &pool,
                                   MainQueue &mainQueue, Clock &clock)
    : m_notesStore(notesStore), m_foldersStore(foldersStore), m_indexer(semanticIndexer),
      m_pool(pool), m_mainQueue(mainQueue), m_clock(clock),
      m_saves(NoteSaves::create(notesStore, semanticIndexer, pool, mainQueue, clock))
{
}

NotesScreenModel::~NotesScreenModel() = default;

// Posts `work` to the pool and hands its result to `reply` on the main queue. `work` may run after
// the model is gone, so it must capture stores and copied values, not `this`; `reply` may use
// `this` because the token is checked first. The callers' work catches `std::exception` itself and
// turns a failure into an ordinary result.
template <typename Work, typename Reply>
void NotesScreenModel::run(Work work, Reply reply)
{
    ++m_inFlight;
    m_pool.postTaskAndReply(std::move(work), m_mainQueue,
                            [this, token = m_tokens.token(),
                             reply = std::move(reply)](auto result) mutable {
                                // Checked before any member is touched: once the model is
                                // destroyed, even the counter is gone, so the result is dropped.
                                if (!token.isAlive()) {
                                    return;
                                }
                                // Lowered before the reply, so a reply that starts one new listing
                                // takes the count from 1 to 0 and back to 1, and `isIdle()` stays
                                // exact.
                                --m_inFlight;
                                reply(std::move(result));
                            });
}

// The two readings are independent and may answer in either order; each announces its own change.
void NotesScreenModel::show()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    reloadTree();
    reloadNotes();
}

std::optional<NoteRecord> NotesScreenModel::selected() const
{
    // The chosen ID may name a note that is not listed, for instance one just added whose listing
    // is still on its way. The result is then empty although `m_selectedNoteID` is set.
    if (!m_selectedNoteID) {
        return std::nullopt;
    }
    const auto found = std::find_if(m_notes.begin(), m_notes.end(), [&](const NoteRecord &note) {
        return note.id == *m_selectedNoteID;
    });
    return found == m_notes.end() ? std::nullopt : std::optional<NoteRecord>(*found);
}

void NotesScreenModel::dismissError()
{
    setError(std::nullopt);
}

void NotesScreenModel::setSelectedFolderID(std::optional<std::string> id)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (id == m_selectedFolderID) {
        return;
    }
    m_selectedFolderID = std::move(id);
    // Announced before the new listing arrives, so for a moment the new folder is chosen while the
    // old notes still show.
    changed();
    reloadNotes();
}

void NotesScreenModel::setSelectedNoteID(std::optional<std::string> id)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (id == m_selectedNoteID) {
        return;
    }
    m_selectedNoteID = std::move(id);
    changed();
}

void NotesScreenModel::setQuery(std::string query)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (query == m_query) {
        return;
    }
    // Kept as typed; only `reloadNotes()` trims it. Going from "a" to "a " therefore lists again,
    // with the same search text.
    m_query = std::move(query);
    changed();
    reloadNotes();
}

void NotesScreenModel::reloadNotes()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Example: folder A's listing takes number 4 and folder B's number 5. If 4 answers last, it no
    // longer equals `m_listGeneration` and is dropped.
    const std::uint64_t generation = ++m_listGeneration;
    // The query and folder are copied here on the main thread, because the pool must not read
    // members that a setter could change meanwhile.
    auto work = [&store = m_notesStore, text = unicode::trimmed(m_query),
                 folder = m_selectedFolderID]() -> std::vector<NoteRecord> {
        try {
            // A search leaves out the chosen folder; that folder counts only when the trimmed text
            // is empty.
            if (!text.empty()) {
                return store.search(text, kSearchLimit);
            }
            return store.list(folder, kListLimit);
        } catch (const std::exception &) {
            return {};
        }
    };
    run(std::move(work), [this, generation](std::vector<NoteRecord> notes) {
        // Listings may answer out of order; an older one would show a stale folder or search.
        if (generation == m_listGeneration) {
            applyNotes(std::move(notes));
        }
    });
}

void NotesScreenModel::applyNotes(std::vector<NoteRecord> notes)
{
    m_notes = std::move(notes);
    // Runs after `m_notes` is replaced, since `selected()` searches the new list. With b chosen, a
    // new list of c and d moves the choice to c, and an empty list clears it. Having no choice
    // stays that way.
    if (m_selectedNoteID && !selected()) {
        m_selectedNoteID = m_notes.empty() ? std::nullopt
                                           : std::optional<std::string>(m_notes.front().id);
    }
    changed();
}

void NotesScreenModel::reloadTree()
{
    // Counted apart from the listings, so reading the folders never makes a note listing look
    // outdated, or the other way round.
    const std::uint64_t generation = ++m_treeGeneration;
    auto work = [&store = m_foldersStore]() -> FoldersStore::Tree {
        try {
            return store.treeGroupedByParent();
        } catch (const std::exception &) {
            return {};
        }
    };
    run(std::move(work), [this, generation](FoldersStore::Tree tree) {
        if (generation == m_treeGeneration) {
            m_folderTree = std::move(tree);
            changed();
        }
    });
}

void NotesScreenModel::addFolder()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    FolderRecord folder{Uuid::random().lowercaseString(), m_selectedFolderID,
                        L10n::Notes::newFolder(), 0, m_clock.now(), std::nullopt};
    auto work = [&store = m_foldersStore, folder = std::move(folder)]() -> bool {
        try {
            store.save(folder);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    // The tree is read again whether or not the folder was stored, so what shows comes from the
    // store and not from the record built here.
    run(std::move(work), [this](bool) { reloadTree(); });
}

void NotesScreenModel::addNote()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // One clock reading fills both times, so they are equal in a new note.
    const Instant now = m_clock.now();
    NoteRecord note{Uuid::random().lowercaseString(), m_selectedFolderID, L10n::Notes::untitled(),
                    "", now, now, std::nullopt};
    struct Added {
        std::optional<NoteRecord> note;
        std::optional<std::string> error;
    };
    auto work = [&store = m_notesStore, note = std::move(note)]() -> Added {
        try {
            // The record the store returns, not the one sent, is what gets chosen and indexed
            // below.
            return {store.save(note), std::nullopt};
        } catch (const std::exception &error) {
            const std::string_view what = "Couldn't create the note.";
            return {std::nullopt, TextLookup::shared().text(what, what) + " " + error.what()};
        }
    };
    run(std::move(work), [this](Added added) {
        if (!added.note) {
            setError(std::move(added.error));
            return;
        }
        // Set before listing again, so `applyNotes()` keeps the new note chosen if the listing
        // holds it. If a search or the limit leaves it out, the first listed note is chosen
        // instead.
        m_selectedNoteID = added.note->id;
        changed();
        reloadNotes();
        if (m_indexer) {
            // Posted directly and not through `run()`, so indexing is not counted by `isIdle()`.
            m_pool.post([indexer = m_indexer, note = *added.note] { indexer->indexOne(note); });
        }
    });
}

void NotesScreenModel::deleteNote(const std::string &id)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Taken before the deletion starts, so no waiting edit writes the note back meanwhile; put
    // back into the store if the note turns out to stay.
    auto waiting = std::make_shared<std::vector<NoteSaves::Pending>>(m_saves->takePending(id));
    // Counted by hand, because the deletion goes through `m_saves` and not through `run()`; the
    // callback lowers it again.
    ++m_inFlight;
    m_saves->softDelete(
        id, m_clock.now(),
        [this, token = m_tokens.token(), saves = m_saves, waiting,
         id](std::optional<std::string> error) {
            // Comes before the token check on purpose: the callback holds `saves` and `waiting`
            // itself, so the edits of a note that stays are stored even when the screen has
            // closed.
            if (error) {
                for (auto &save : *waiting) {
                    saves->persistNow(std::move(save));
                }
            }
            if (!token.isAlive()) {
                return;
            }
            --m_inFlight;
            if (error) {
                setError(std::move(error));
                reloadNotes();
                return;
            }
            // Cleared before listing again; otherwise `applyNotes()` would find the chosen note
            // missing and jump to the first listed one. `id` is the callback's own copy, so the
            // reset cannot change it.
            if (m_selectedNoteID == id) {
                m_selectedNoteID.reset();
                changed();
            }
            reloadNotes();
            if (m_indexer) {
                m_pool.post([indexer = m_indexer, id] { indexer->drop(id); });
            }
        });
}

NoteSaves::Done NotesScreenModel::editorOnChange()
{
    // Saves can finish after the model is gone, hence the token. The list is read again after a
    // failed or dropped save too, and a success leaves an earlier error message in place.
    return [this, token = m_tokens.token()](const NoteSaveResult &result) {
        if (!token.isAlive()) {
            return;
        }
        if (result.error) {
            setError(result.error);
        }
        reloadNotes();
    };
}

void NotesScreenModel::setError(std::optional<std::string> error)
{
    // Dismissing when nothing is shown, or meeting the same failure text twice, causes no redraw.
    if (error == m_errorMessage) {
        return;
    }
    m_errorMessage = std::move(error);
    changed();
}

void NotesScreenModel::changed()
{
    if (onChanged) {
        onChanged();
    }
}

} // namespace sayvelo
