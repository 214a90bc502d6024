// Saving, renaming, deleting and listing folders of notes.
#pragma once

#include "PersistenceKit/FolderRecord.hpp"
#include "PersistenceKit/LocalChangeCallback.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class Database;

/// The store of `FolderRecord`s over the shared database. Every operation is one transaction;
/// failed writes throw `PersistenceError::writeFailed` and change nothing, failed reads throw
/// `PersistenceError::readFailed`. After each successful change the change callback runs on the
/// calling thread, after the commit and outside any database lock. Identifiers compare exactly;
/// names sort in binary (byte) order.
/// Any thread; serialises internally. Owned by the composition root; borrows the `Database`.
class FoldersStore {
public:
    /// Live folders grouped by their parent's id (absent for top-level folders); each list is in
    /// sibling order, and a folder without live children has no entry.
    using Tree = std::map<std::optional<std::string>, std::vector<FolderRecord>>;

    explicit FoldersStore(Database &database);

    /// Replaces the change callback; an empty function removes it.
    void setOnLocalChange(std::function<void()> callback);

    /// Stores `folder` as given and returns it. An existing row is updated in place, so its
    /// subfolders and notes stay, and its sync columns go back to a new row's values. A
    /// `parentID` that names no folder fails.
    FolderRecord save(const FolderRecord &folder);
    /// Changes only the name (and marks the row as waiting to be synced). No matching row is no
    /// error; the callback runs either way.
    void rename(std::string_view id, std::string_view name);
    /// Sets only this folder's `deleted_at` (and marks the row as waiting to be synced); its
    /// subfolders and notes stay live.
    void softDelete(std::string_view id, Instant at);
    /// Deletes the folder and every folder below it; their notes stay, in no folder. Returns
    /// whether there was a folder; the callback runs only then.
    bool hardDelete(std::string_view id);

    /// The folder with exactly this id, soft-deleted or not.
    std::optional<FolderRecord> find(std::string_view id);
    /// The live direct children of `parent`, or the live top-level folders when it is absent,
    /// by sort order, then name.
    std::vector<FolderRecord> children(std::optional<std::string> parent);
    /// Every live folder grouped by parent (see `Tree`).
    Tree treeGroupedByParent();

private:
    Database &m_database;
    LocalChangeCallback m_onLocalChange;
};

} // namespace sayvelo
