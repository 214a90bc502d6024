// The note editors' delayed saves, kept apart from any editor so a save outlives its editor.
#pragma once

#include <PersistenceKit/AttributedText.hpp>
#include <PersistenceKit/NoteRecord.hpp>

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class MainQueue;
class NotesStore;
class SemanticIndexer;
class ThreadPool;

/// What one save attempt of an editor came to.
struct NoteSaveResult {
    /// The stored note, stamped by the store; absent when nothing was stored.
    std::optional<NoteRecord> saved;
    /// The failure's text for the user; absent when the save worked or was dropped.
    std::optional<std::string> error;
};

/// Runs the editors' saves 0.4 s after their last change and the notes screen's deletions, in
/// one order on the pool, so a deleted note is never written back: a waiting save of a note
/// that is deleted is dropped, and a save that reaches the store after the note was deleted
/// (or removed) stores nothing. A stored note is handed to the semantic indexer. Each editor
/// has at most one waiting save; a save keeps running when its editor and the screen are gone.
/// Main thread only (the store work runs on the pool); shared by the notes screen and its
/// editors, and kept alive by its own waiting saves.
class NoteSaves : public std::enable_shared_from_this<NoteSaves> {
public:
    static constexpr auto kDelay = std::chrono::milliseconds(400);
    using Done = std::function<void(const NoteSaveResult &)>;
    using EditorKey = std::uint64_t;

    /// A save whose delay was cut short; `persistNow` runs it.
    struct Pending {
        NoteRecord note;
        std::string title;
        AttributedText content;
        Done done;
    };

    /// The store, the indexer (may be null: nothing is indexed) and the executors outlive it.
    static std::shared_ptr<NoteSaves> create(NotesStore &store, SemanticIndexer *indexer,
                                             ThreadPool &pool, MainQueue &mainQueue, Clock &clock);

    /// A key for a new editor.
    EditorKey newEditorKey() { return ++m_lastKey; }

    /// Replaces `editor`'s waiting save with one that stores `note` with this title field text
    /// and content once `kDelay` has passed, then calls `done` on the main thread.
    void schedule(EditorKey editor, Pending save);
    /// True while `editor` has a save waiting for its delay.
    bool hasPending(EditorKey editor) const { return m_pending.count(editor) != 0; }
    /// Cancels and returns every waiting save of the note `noteID`.
    std::vector<Pending> takePending(const std::string &noteID);
    /// Stores the save at once (in order with the others); `done` follows on the main thread.
    void persistNow(Pending save);

    /// Marks the note deleted at `at`, in order with the saves, then calls `done` on the main
    /// thread with the failure's text, or nothing when it worked.
    void softDelete(std::string id, Instant at,
                    std::function<void(std::optional<std::string> error)> done);

private:
    NoteSaves(NotesStore &store, SemanticIndexer *indexer, ThreadPool &pool, MainQueue &mainQueue,
              Clock &clock);
    void fire(EditorKey editor, std::uint64_t generation);

    struct Waiting {
        Pending save;
        Clock::TimerId timer = 0;
        std::uint64_t generation = 0;
    };

    NotesStore &m_store;
    SemanticIndexer *m_indexer;
    ThreadPool &m_pool;
    MainQueue &m_mainQueue;
    Clock &m_clock;
    EditorKey m_lastKey = 0;
    std::uint64_t m_lastGeneration = 0;
    std::map<EditorKey, Waiting> m_pending;
    // Held on the pool around each check-and-save and each deletion, so a save cannot slip in
    // between a deletion and its commit.
    std::shared_ptr<std::mutex> m_writeOrder = std::make_shared<std::mutex>();
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
