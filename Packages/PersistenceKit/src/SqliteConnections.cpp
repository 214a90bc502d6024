// Connection set-up and transactions over SQLiteCpp.
#include "SqliteConnections.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace sayvelo {
namespace {

// Another process (a second instance, the sqlite3 shell) may hold the file's write lock for a
// moment; wait for it rather than failing the user's save at once.
constexpr int kBusyTimeoutMs = 5000;

/// Puts the file in write-ahead-log mode. Two connections switching one new file at once both
/// hold a read lock and want the write lock, so SQLite fails one of them with SQLITE_BUSY at
/// once rather than let the busy timeout wait on a lock that cannot come; the switch is tried
/// again, as the busy timeout would, until the other is done.
void useWriteAheadLog(SQLite::Database &connection)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + kBusyTimeoutMs * 1ms;
    for (auto pause = 1ms;; pause = std::min(pause * 2, 50ms)) {
        try {
            connection.exec("PRAGMA journal_mode = WAL");
            return;
        } catch (const SQLite::Exception &error) {
            if (error.getErrorCode() != SQLITE_BUSY ||
                std::chrono::steady_clock::now() + pause > deadline) {
                throw;
            }
        }
        std::this_thread::sleep_for(pause);
    }
}

void configure(SQLite::Database &connection)
{
    connection.exec("PRAGMA foreign_keys = ON");
    connection.exec("PRAGMA synchronous = NORMAL");
}

void rollbackQuietly(CachingConnection &connection)
{
    connection.resetStatements();
    if (sqlite3_get_autocommit(connection.getHandle()) != 0) {
        return; // SQLite already ended the transaction on its own (for example after SQLITE_FULL).
    }
    try {
        connection.exec("ROLLBACK");
    } catch (const std::exception &) {
        // Nothing more can be done; the connection ends the transaction when it closes.
    }
}

/// Runs `body` between `begin` and COMMIT, rolling back when either the body or the commit fails.
void transaction(CachingConnection &connection, const char *begin,
                 const std::function<void(SQLite::Database &)> &body)
{
    connection.exec(begin);
    try {
        body(connection);
        connection.resetStatements();
        connection.exec("COMMIT");
    } catch (...) {
        rollbackQuietly(connection);
        throw;
    }
}

} // namespace

CachingConnection::CachingConnection(const std::string &file, int flags, int busyTimeoutMs)
    : SQLite::Database(file, flags, busyTimeoutMs)
{
}

CachingConnection::~CachingConnection() = default;

SQLite::Statement &CachingConnection::statement(const std::string &sql)
{
    auto &slot = m_statements[sql];
    if (!slot) {
        try {
            slot = std::make_unique<SQLite::Statement>(*this, sql);
        } catch (...) {
            m_statements.erase(sql);
            throw;
        }
    } else {
        (void)slot->tryReset(); // an earlier failed step is no concern of this use
        slot->clearBindings();
    }
    if (std::find(m_inUse.begin(), m_inUse.end(), slot.get()) == m_inUse.end()) {
        m_inUse.push_back(slot.get());
    }
    return *slot;
}

void CachingConnection::resetStatements()
{
    for (auto *statement : m_inUse) {
        (void)statement->tryReset();
    }
    m_inUse.clear();
}

SQLite::Statement &DatabaseWriter::cachedStatement(Connection &connection, const std::string &sql)
{
    // Every connection a body receives is one of ours.
    return static_cast<CachingConnection &>(connection).statement(sql);
}

SqliteConnectionPool::SqliteConnectionPool(const std::filesystem::path &file) : m_file(file)
{
    m_writer = std::make_unique<CachingConnection>(
        file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
        kBusyTimeoutMs);
    // The first statement reads the file, so a file that is no database fails here.
    useWriteAheadLog(*m_writer);
    configure(*m_writer);
}

void SqliteConnectionPool::runRead(const std::function<void(Connection &)> &body)
{
    auto reader = acquireReader();
    try {
        transaction(*reader, "BEGIN DEFERRED", body);
    } catch (...) {
        releaseReader(std::move(reader));
        throw;
    }
    releaseReader(std::move(reader));
}

void SqliteConnectionPool::runWrite(const std::function<void(Connection &)> &body)
{
    MutexLock lock(m_writerMutex);
    transaction(*m_writer, "BEGIN IMMEDIATE", body);
}

void SqliteConnectionPool::runExclusive(const std::function<void(Connection &)> &body)
{
    MutexLock lock(m_writerMutex);
    body(*m_writer);
}

std::unique_ptr<CachingConnection> SqliteConnectionPool::acquireReader()
{
    MutexLock lock(m_readersMutex);
    m_readerReleased.wait(lock, [this]() SAYVELO_REQUIRES(m_readersMutex) {
        return !m_idleReaders.empty() || m_openReaderCount < kMaxReaderCount;
    });
    if (!m_idleReaders.empty()) {
        auto reader = std::move(m_idleReaders.back());
        m_idleReaders.pop_back();
        return reader;
    }
    ++m_openReaderCount;
    lock.unlock();
    try {
        auto reader = std::make_unique<CachingConnection>(
            m_file.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX, kBusyTimeoutMs);
        configure(*reader);
        return reader;
    } catch (...) {
        lock.lock();
        --m_openReaderCount;
        m_readerReleased.notify_one();
        throw;
    }
}

void SqliteConnectionPool::releaseReader(std::unique_ptr<CachingConnection> reader)
{
    {
        MutexLock lock(m_readersMutex);
        m_idleReaders.push_back(std::move(reader));
    }
    m_readerReleased.notify_one();
}

SqliteSerialConnection::SqliteSerialConnection()
{
    m_connection = std::make_unique<CachingConnection>(
        ":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    configure(*m_connection);
}

void SqliteSerialConnection::runRead(const std::function<void(Connection &)> &body)
{
    MutexLock lock(m_mutex);
    transaction(*m_connection, "BEGIN DEFERRED", body);
}

void SqliteSerialConnection::runWrite(const std::function<void(Connection &)> &body)
{
    MutexLock lock(m_mutex);
    transaction(*m_connection, "BEGIN IMMEDIATE", body);
}

void SqliteSerialConnection::runExclusive(const std::function<void(Connection &)> &body)
{
    MutexLock lock(m_mutex);
    body(*m_connection);
}

} // namespace sayvelo
