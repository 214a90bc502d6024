// The two writers over SQLiteCpp: a write-ahead-log pool for files, one serial in-memory
// connection.
#pragma once

#include "PersistenceKit/DatabaseWriter.hpp"

#include <Core/Assert.hpp>

#include <Core/Mutex.hpp>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sayvelo {

/// A connection of ours: the SQLite connection and its prepared statements, which are finalised
/// before the connection closes. Used by one thread at a time (the one running a transaction).
class CachingConnection final : public SQLite::Database {
public:
    CachingConnection(const std::string &file, int flags, int busyTimeoutMs = 0);
    ~CachingConnection();

    SQLite::Statement &statement(const std::string &sql);
    /// Resets every statement handed out since the last call, so none holds the transaction.
    void resetStatements();

private:
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
    std::vector<SQLite::Statement *> m_inUse;
};

/// One writer connection and up to `kMaxReaderCount` read-only readers opened on demand, over a
/// file in write-ahead-log mode. Any thread; serialises internally. Owned by its `Database`.
class SqliteConnectionPool final : public DatabaseWriter {
public:
    /// Opens the writer connection and sets its pragmas. Throws `SQLite::Exception`.
    explicit SqliteConnectionPool(const std::filesystem::path &file);

protected:
    void runRead(const std::function<void(Connection &)> &body) override;
    void runWrite(const std::function<void(Connection &)> &body) override;
    void runExclusive(const std::function<void(Connection &)> &body) override;

private:
    std::unique_ptr<CachingConnection> acquireReader();
    void releaseReader(std::unique_ptr<CachingConnection> reader);

    std::filesystem::path m_file;
    Mutex m_writerMutex;
    std::unique_ptr<CachingConnection> m_writer SAYVELO_GUARDED_BY(m_writerMutex);

    Mutex m_readersMutex;
    std::condition_variable_any m_readerReleased;
    std::vector<std::unique_ptr<CachingConnection>>
        m_idleReaders SAYVELO_GUARDED_BY(m_readersMutex);
    int m_openReaderCount SAYVELO_GUARDED_BY(m_readersMutex) = 0;
};

/// One private in-memory connection; reads and writes run on it one at a time. Any thread;
/// serialises internally. Owned by its `Database`.
class SqliteSerialConnection final : public DatabaseWriter {
public:
    /// Opens the connection and sets its pragmas. Throws `SQLite::Exception`.
    SqliteSerialConnection();

protected:
    void runRead(const std::function<void(Connection &)> &body) override;
    void runWrite(const std::function<void(Connection &)> &body) override;
    void runExclusive(const std::function<void(Connection &)> &body) override;

private:
    Mutex m_mutex;
    std::unique_ptr<CachingConnection> m_connection SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
