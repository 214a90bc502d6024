// The folders store's statements.
#include "PersistenceKit/FoldersStore.hpp"

#include "PersistenceKit/Database.hpp"
#include "StoreSupport.hpp"

namespace sayvelo {
namespace {

FolderRecord readFolder(const store::Row &row)
{
    // Columns are fetched by name, so `SELECT *` works whatever their order in the table. The sync
    // columns written below are not part of the record.
    return FolderRecord{
        .id = row.text("id"),
        .parentID = row.optionalText("parent_id"),
        .name = row.text("name"),
        .sortOrder = row.integer("sort_order"),
        .createdAt = row.date("created_at"),
        .deletedAt = row.optionalDate("deleted_at"),
    };
}

} // namespace

FoldersStore::FoldersStore(Database &database) : m_database(database) {}

void FoldersStore::setOnLocalChange(std::function<void()> callback)
{
    // The writes below call `notify()` on this member after their statement has run.
    m_onLocalChange.set(std::move(callback));
}

// Inserts the folder or overwrites the row with the same id. Overwriting always marks the row
// pending and clears `remote_updated_at`, even when no value differs; an insert names neither
// column and leaves them to the table's defaults. The argument is returned as given, not read
// back.
FolderRecord FoldersStore::save(const FolderRecord &folder)
{
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // Updated in place: a REPLACE would delete the row, and with it, through the foreign
        // keys, every subfolder and the folder link of every note filed in it.
        auto &statement = store::statement(db, R"(INSERT INTO folders
    (id, parent_id, name, sort_order, created_at, deleted_at)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
    parent_id = excluded.parent_id,
    name = excluded.name,
    sort_order = excluded.sort_order,
    created_at = excluded.created_at,
    deleted_at = excluded.deleted_at,
    remote_updated_at = NULL,
    sync_status = 'pending')");
        // The numbers follow the order of the VALUES list. The update branch takes its values from
        // `excluded`, so nothing is bound twice.
        statement.bind(1, folder.id);
        store::bindText(statement, 2, folder.parentID);
        statement.bind(3, folder.name);
        statement.bind(4, folder.sortOrder);
        store::bindDate(statement, 5, folder.createdAt);
        store::bindDate(statement, 6, folder.deletedAt);
        statement.exec();
    });
    // Reached only after the write has returned; an exception thrown by it skips the notification.
    m_onLocalChange.notify();
    return folder;
}

// An id that matches no row changes nothing, but the callback is still notified.
void FoldersStore::rename(std::string_view id, std::string_view name)
{
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // The change must reach the account's other devices, so the row waits to be pushed.
        auto &statement = store::statement(
            db, "UPDATE folders SET name = ?, sync_status = 'pending' WHERE id = ?");
        statement.bind(1, std::string(name));
        statement.bind(2, std::string(id));
        statement.exec();
    });
    m_onLocalChange.notify();
}

// The row stays in the table: `find` still returns it, while `children` and `treeGroupedByParent`
// leave it out. Subfolders keep their own `deleted_at`, and a second call overwrites the time.
void FoldersStore::softDelete(std::string_view id, Instant at)
{
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(
            db, "UPDATE folders SET deleted_at = ?, sync_status = 'pending' WHERE id = ?");
        store::bindDate(statement, 1, at);
        statement.bind(2, std::string(id));
        statement.exec();
    });
    m_onLocalChange.notify();
}

// Removes the row itself, so no pending mark is left behind. Unlike the updates above, it notifies
// only when `changeOne` reports a change.
bool FoldersStore::hardDelete(std::string_view id)
{
    const bool deleted =
        store::changeOne(m_database.writer(), "DELETE FROM folders WHERE id = ?", id);
    if (deleted) {
        m_onLocalChange.notify();
    }
    return deleted;
}

// Soft-deleted folders are found too, so callers that want live ones must look at `deletedAt`.
std::optional<FolderRecord> FoldersStore::find(std::string_view id)
{
    return store::findOne(m_database.writer(), "SELECT * FROM folders WHERE id = ?", id,
                          readFolder);
}

std::vector<FolderRecord> FoldersStore::children(std::optional<std::string> parent)
{
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // Top-level folders need their own statement, because in SQL `parent_id = NULL` is never
        // true.
        if (parent) {
            auto &statement = store::statement(db, R"(SELECT * FROM folders
WHERE parent_id = ? AND deleted_at IS NULL
ORDER BY sort_order ASC, name ASC)");
            statement.bind(1, *parent);
            return store::collect(statement, readFolder);
        }
        auto &statement = store::statement(db, R"(SELECT * FROM folders
WHERE parent_id IS NULL AND deleted_at IS NULL
ORDER BY sort_order ASC, name ASC)");
        return store::collect(statement, readFolder);
    });
}

// Reads all live folders in one query and groups them in memory, instead of one query per level.
FoldersStore::Tree FoldersStore::treeGroupedByParent()
{
    const auto folders = store::readOrFail(m_database.writer(), [](SQLite::Database &db) {
        auto &statement = store::statement(db, R"(SELECT * FROM folders
WHERE deleted_at IS NULL
ORDER BY sort_order ASC, name ASC)");
        return store::collect(statement, readFolder);
    });
    Tree tree;
    // Appending in query order keeps each group sorted by `sort_order`, then name. Top-level
    // folders share the empty key; a live folder under a soft-deleted parent stays under that
    // parent's id, which a walk from the empty key does not reach.
    for (const auto &folder : folders) {
        tree[folder.parentID].push_back(folder);
    }
    return tree;
}

} // namespace sayvelo
