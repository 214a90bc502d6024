// The application's local SQLite database: its file, its schema and its shared writer.
#pragma once

#include "PersistenceKit/DatabaseWriter.hpp"

#include <filesystem>
#include <memory>

namespace sayvelo {

/// The one open local database. Opening brings the schema up to date (see `Migrations`); every
/// store, the vector store and the sync engine then reach the data through `writer()`.
/// Any thread; holds no mutable state of its own (all serialisation is the writer's). Owned by
/// the composition root for the whole run; stores borrow it and must not outlive it.
class Database {
public:
    /// "$XDG_DATA_HOME/sayvelo/tolvane.sqlite" ($XDG_DATA_HOME defaults to ~/.local/share).
    /// Creates nothing. Throws `std::runtime_error` when neither XDG_DATA_HOME nor HOME is set.
    static std::filesystem::path defaultFileURL();

    /// Opens (creating when missing) the database file, with its parent folders, and runs the
    /// migrations it has not recorded yet. Throws `PersistenceError::databaseOpenFailed` when the
    /// file cannot be opened as a database or is no regular file (a pipe there is never opened)
    /// and `PersistenceError::migrationFailed` when a
    /// migration fails (the file keeps the state of the last successful migration).
    explicit Database(const std::filesystem::path &fileURL);

    /// A private in-memory database on one serial connection, with every migration applied.
    /// Nothing of it outlives the object. Throws `SQLite::Exception` when the connection cannot
    /// be opened and `PersistenceError::migrationFailed` when a migration fails.
    static std::unique_ptr<Database> inMemory();

    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    /// The shared writer: every read and write transaction of the process goes through it.
    DatabaseWriter &writer() const { return *m_writer; }

    /// Makes the record and owner identifiers of "transcriptions", "notes" and "folders" lower
    /// case. Rows whose identifiers differ only in case are merged into one: the row changed most
    /// recently keeps its values (ties go to the all-lower-case row), and references from notes,
    /// subfolders and actions follow the folder or note to its lower-case identifier. Each table
    /// is normalised in its own transaction, so one table that cannot be normalised leaves the
    /// others done; that table stays as it was and `PersistenceError::writeFailed` is thrown
    /// after the others ran. No change callback is called.
    void normalizeIDCasings();

private:
    explicit Database(std::unique_ptr<DatabaseWriter> writer);

    std::unique_ptr<DatabaseWriter> m_writer;
};

} // namespace sayvelo
