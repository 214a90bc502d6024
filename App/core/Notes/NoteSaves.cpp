// Delayed, ordered note saves that never bring a deleted note back.
#include "Notes/NoteSaves.hpp"

#include "Notes/NoteListText.hpp"

#include <LocalizationKit/TextLookup.hpp>
#include <PersistenceKit/MarkdownConverter.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <PersistenceKit/PersistenceError.hpp>
#include <VectorKit/SemanticIndexer.hpp>

#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>

#include <exception>
#include <utility>

namespace sayvelo {
namespace {

// "Couldn't save the note." and the reason, without the database's own "Couldn't save:"
// in front of it a second time.
std::string failureText(std::string_view what, const std::exception &error)
{
    std::string reason = error.what();
    if (const auto *database = dynamic_cast<const PersistenceError *>(&error);
        database && database->kind() == PersistenceError::Kind::WriteFailed) {
        reason = database->text();
    }
    return TextLookup::shared().text(what, what) + " " + reason;
}

} // namespace

// Hands the object out only as a shared_ptr, because schedule, persistNow and softDelete call
// shared_from_this, which throws on an object that no shared_ptr owns.
std::shared_ptr<NoteSaves> NoteSaves::create(NotesStore &store, SemanticIndexer *indexer,
                                             ThreadPool &pool, MainQueue &mainQueue, Clock &clock)
{
    return std::shared_ptr<NoteSaves>(new NoteSaves(store, indexer, pool, mainQueue, clock));
}

NoteSaves::NoteSaves(NotesStore &store, SemanticIndexer *indexer, ThreadPool &pool,
                     MainQueue &mainQueue, Clock &clock)
    : m_store(store), m_indexer(indexer), m_pool(pool), m_mainQueue(mainQueue), m_clock(clock)
{
}

// Keeps at most one waiting save per editor: a new one replaces the old and starts the delay
// again. The timer callback does nothing but post to the main queue, where fire may touch
// m_pending.
void NoteSaves::schedule(EditorKey editor, Pending save)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (const auto found = m_pending.find(editor); found != m_pending.end()) {
        m_clock.cancel(found->second.timer);
        m_pending.erase(found);
    }
    // A new number for each call, even from the same editor: if the post for generation 4 is
    // already queued when a new save becomes 5, fire(4) finds 5 and leaves it waiting.
    const std::uint64_t generation = ++m_lastGeneration;
    auto self = shared_from_this();
    const Clock::TimerId timer = m_clock.schedule(kDelay, [self, editor, generation] {
        self->m_mainQueue.post([self, editor, generation] { self->fire(editor, generation); });
    });
    m_pending[editor] = Waiting{std::move(save), timer, generation};
}

void NoteSaves::fire(EditorKey editor, std::uint64_t generation)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // A timer that was already on its way to the main queue when its save was replaced or
    // taken finds another generation, or nothing.
    const auto found = m_pending.find(editor);
    if (found == m_pending.end() || found->second.generation != generation) {
        return;
    }
    // Moved out first, because the erase destroys the entry that holds it.
    Pending save = std::move(found->second.save);
    m_pending.erase(found);
    persistNow(std::move(save));
}

// Removes the waiting saves of every editor on this note and returns them without writing them;
// what becomes of them is up to the caller. A timer post already queued for one of them finds no
// entry in fire and does nothing.
std::vector<NoteSaves::Pending> NoteSaves::takePending(const std::string &noteID)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    std::vector<Pending> taken;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.save.note.id == noteID) {
            m_clock.cancel(it->second.timer);
            taken.push_back(std::move(it->second.save));
            // The erase yields the next entry, which is why the loop header has no increment.
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Works in three steps: the record is built here on the main thread, the pool checks and writes
// it, and the result returns through the main queue to the callback.
void NoteSaves::persistNow(Pending save)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    NoteRecord record = save.note;
    record.title = noteTitleForSave(save.title);
    record.contentMarkdown = MarkdownConverter::markdown(save.content);
    // The store and the indexer are only borrowed, so both must outlive the queued work.
    auto work = [&store = m_store, indexer = m_indexer, order = m_writeOrder,
                 record = std::move(record)]() -> NoteSaveResult {
        NoteSaveResult result;
        try {
            // Held across both the lookup and the write. Without it a softDelete could land
            // between the two, and the save would then write the undeleted record over it.
            std::lock_guard lock(*order);
            const auto stored = store.find(record.id);
            if (!stored || stored->isDeleted()) {
                // A missing or deleted note sets neither the saved record nor an error, so the
                // callback can tell a skipped save from a failed one.
                return result;
            }
            result.saved = store.save(record);
        } catch (const std::exception &error) {
            result.error = failureText("Couldn't save the note.", error);
            return result;
        }
        // The lock ended with the try block, so indexing does not hold up other writes. Each path
        // without a stored record has returned by now, so the dereference is valid.
        if (indexer) {
            indexer->indexOne(*result.saved);
        }
        return result;
    };
    // The reply holds a reference to this object, keeping it alive until the callback has run,
    // even if every other owner has let go.
    m_pool.postTaskAndReply(std::move(work), m_mainQueue,
                            [self = shared_from_this(), done = std::move(save.done)](
                                NoteSaveResult result) {
                                if (done) {
                                    done(result);
                                }
                            });
}

// Takes the same lock as persistNow, so a save that gets its turn later sees the deletion and is
// skipped. Waiting saves stay in m_pending here; takePending is what removes them.
void NoteSaves::softDelete(std::string id, Instant at,
                           std::function<void(std::optional<std::string> error)> done)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    auto work = [&store = m_store, order = m_writeOrder, id = std::move(id),
                 at]() -> std::optional<std::string> {
        try {
            std::lock_guard lock(*order);
            store.softDelete(id, at);
        } catch (const std::exception &error) {
            return failureText("Couldn't delete the note.", error);
        }
        // No text means success; the callback runs either way.
        return std::nullopt;
    };
    m_pool.postTaskAndReply(std::move(work), m_mainQueue,
                            [self = shared_from_this(), done = std::move(done)](
                                std::optional<std::string> error) {
                                if (done) {
                                    done(std::move(error));
                                }
                            });
}

} // namespace sayvelo
