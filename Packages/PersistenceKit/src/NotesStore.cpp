// The notes store's statements.
#include "PersistenceKit/NotesStore.hpp"

#include "FullTextQuery.hpp"
#include "PersistenceKit/Database.hpp"
#include "StoreSupport.hpp"

namespace sayvelo {
namespace {

// Reads columns by name, so it works with any SELECT that yields the notes columns, and the sync
// columns that SELECT * also brings are ignored. A NULL folder_id or deleted_at becomes an empty
// optional.
NoteRecord readNote(const store::Row &row)
{
    return NoteRecord{
        .id = row.text("id"),
        .folderID = row.optionalText("folder_id"),
        .title = row.text("title"),
        .contentMarkdown = row.text("content_markdown"),
        .createdAt = row.date("created_at"),
        .updatedAt = row.date("updated_at"),
        .deletedAt = row.optionalDate("deleted_at"),
    };
}

} // namespace

NotesStore::NotesStore(Database &database, const AppClock &clock)
    : m_database(database), m_clock(clock)
{
}

// The callback is notified after a write has gone through, outside the write itself. save,
// softDelete and restore notify even when no row matched; hardDelete does so only when a row went.
void NotesStore::setOnLocalChange(std::function<void()> callback)
{
    m_onLocalChange.set(std::move(callback));
}

// Inserts the note or overwrites the one with the same id. The caller's updatedAt is ignored: the
// clock's time, cut to milliseconds, is both stored and returned, so callers should go on with the
// returned record. A deletedAt left empty brings a soft-deleted note back.
NoteRecord NotesStore::save(const NoteRecord &note)
{
    auto stored = note;
    stored.updatedAt = DateCodec::truncatedToMilliseconds(m_clock.now());
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // Updated in place: a REPLACE would delete the row, leaving a stale full-text entry and
        // deleting the note's actions through their foreign key.
        auto &statement = store::statement(db, R"(INSERT INTO notes
    (id, folder_id, title, content_markdown, created_at, updated_at, deleted_at)
VALUES (?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
    folder_id = excluded.folder_id,
    title = excluded.title,
    content_markdown = excluded.content_markdown,
    created_at = excluded.created_at,
    updated_at = excluded.updated_at,
    deleted_at = excluded.deleted_at,
    remote_updated_at = NULL,
    sync_status = 'pending')");
        statement.bind(1, stored.id);
        store::bindText(statement, 2, stored.folderID);
        statement.bind(3, stored.title);
        statement.bind(4, stored.contentMarkdown);
        store::bindDate(statement, 5, stored.createdAt);
        store::bindDate(statement, 6, stored.updatedAt);
        store::bindDate(statement, 7, stored.deletedAt);
        statement.exec();
    });
    m_onLocalChange.notify();
    return stored;
}

// Keeps the row, with its folder, actions and full-text entry, and marks it deleted at the given
// time, which also becomes updated_at. A second call moves both dates. An unknown id changes
// nothing and raises no error here.
void NotesStore::softDelete(std::string_view id, Instant at)
{
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // The change must reach the account's other devices, so the row waits to be pushed.
        auto &statement = store::statement(
            db, "UPDATE notes SET deleted_at = ?, updated_at = ?, sync_status = 'pending' "
                "WHERE id = ?");
        store::bindDate(statement, 1, at);
        store::bindDate(statement, 2, at);
        statement.bind(3, std::string(id));
        statement.exec();
    });
    m_onLocalChange.notify();
}

// Clears the deletion mark. The fresh updated_at puts the note at the front of list(), which sorts
// newest first.
void NotesStore::restore(std::string_view id)
{
    const auto now = m_clock.now();
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(
            db, "UPDATE notes SET deleted_at = NULL, updated_at = ?, sync_status = 'pending' "
                "WHERE id = ?");
        store::bindDate(statement, 1, now);
        statement.bind(2, std::string(id));
        statement.exec();
    });
    m_onLocalChange.notify();
}

// Removes the row itself, whether or not it was soft-deleted first. The foreign key takes the
// note's actions along and the delete trigger its full-text entry. Returns false, without
// notifying, when no row had the id.
bool NotesStore::hardDelete(std::string_view id)
{
    const bool deleted =
        store::changeOne(m_database.writer(), "DELETE FROM notes WHERE id = ?", id);
    if (deleted) {
        m_onLocalChange.notify();
    }
    return deleted;
}

// Has no deleted_at filter, so a soft-deleted note is found too, with deletedAt set.
std::optional<NoteRecord> NotesStore::find(std::string_view id)
{
    return store::findOne(m_database.writer(), "SELECT * FROM notes WHERE id = ?", id, readNote);
}

// No folder means notes from every folder, including those in none; it does not mean just the
// unfiled ones. Soft-deleted notes are left out either way.
std::vector<NoteRecord> NotesStore::list(std::optional<std::string> folder,
                                         std::optional<std::int64_t> limit)
{
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        if (folder) {
            auto &statement = store::statement(db, R"(SELECT * FROM notes
WHERE deleted_at IS NULL AND folder_id = ?
ORDER BY updated_at DESC
LIMIT ?)");
            statement.bind(1, *folder);
            // LIMIT is bound even when the caller gave none, so each case needs just one SQL text.
            // A limit of 0 gives an empty list.
            statement.bind(2, limit.value_or(store::kNoLimit));
            return store::collect(statement, readNote);
        }
        auto &statement = store::statement(db, R"(SELECT * FROM notes
WHERE deleted_at IS NULL
ORDER BY updated_at DESC
LIMIT ?)");
        statement.bind(1, limit.value_or(store::kNoLimit));
        return store::collect(statement, readNote);
    });
}

std::int64_t NotesStore::count(IncludeDeleted includeDeleted)
{
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // COUNT(*) yields one row even for an empty table, so there is a value to read and the
        // result is then 0.
        return db
            .execAndGet(includeDeleted == IncludeDeleted::Yes
                            ? "SELECT COUNT(*) FROM notes"
                            : "SELECT COUNT(*) FROM notes WHERE deleted_at IS NULL")
            .getInt64();
    });
}

// Finds live notes through the full-text index over title and content, newest change first and not
// by relevance.
std::vector<NoteRecord> NotesStore::search(std::string_view text, std::int64_t limit)
{
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        const auto query = FullTextQuery::anyTerm(db.getHandle(), text);
        if (!query) {
            // Text that gives no query ends here with no results. The type is spelled out because
            // both returns of the lambda must have the same one.
            return std::vector<NoteRecord>{};
        }
        // The triggers give an index entry its note's rowid, which makes the join work. Selecting
        // notes.* keeps out the index's own title and content_markdown columns, which readNote
        // could confuse by name. Soft-deleted notes stay indexed, so they are filtered here,
        // before LIMIT counts rows.
        auto &statement = store::statement(db, R"(SELECT notes.*
FROM notes
JOIN notes_fts ON notes_fts.rowid = notes.rowid
WHERE notes_fts MATCH ?
  AND notes.deleted_at IS NULL
ORDER BY notes.updated_at DESC
LIMIT ?)");
        statement.bind(1, *query);
        statement.bind(2, limit);
        return store::collectMatches(statement, readNote);
    });
}

} // namespace sayvelo
