// The one way into the database's connections: read transactions and serialised write transactions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace sayvelo {

/// The connections of one open database. A file database has one writer connection and a few
/// read-only reader connections in write-ahead-log mode; an in-memory database has one
/// connection that serves reads and writes one at a time. Every connection has
/// "PRAGMA foreign_keys = ON" and "PRAGMA synchronous = NORMAL".
///
/// `write` runs its body in a "BEGIN IMMEDIATE" transaction on the writer connection; write
/// transactions of the whole process run one at a time. `read` runs its body in a read
/// transaction that sees the last committed state; reads of a file database may run while a
/// write is in progress. When the body throws, the transaction is rolled back and the exception
/// passes on unchanged; when the commit fails, the transaction is rolled back and the access
/// layer's `SQLite::Exception` passes on.
///
/// A body must not start another transaction on the same writer (it would wait for itself), must
/// not keep the connection after it returns, and should not block on anything but the database.
/// Any thread; serialises internally. Owned by its `Database`.
class DatabaseWriter {
public:
    using Connection = SQLite::Database;
    /// The most reader connections a file database opens; reads beyond it wait for a free one.
    static constexpr int kMaxReaderCount = 4;

    virtual ~DatabaseWriter() = default;
    DatabaseWriter(const DatabaseWriter &) = delete;
    DatabaseWriter &operator=(const DatabaseWriter &) = delete;

    /// Runs `body(connection)` in a read transaction and returns its result.
    template <typename Body> std::invoke_result_t<Body &, Connection &> read(Body &&body)
    {
        return run(&DatabaseWriter::runRead, body);
    }

    /// Runs `body(connection)` in a write transaction, commits and returns its result.
    template <typename Body> std::invoke_result_t<Body &, Connection &> write(Body &&body)
    {
        return run(&DatabaseWriter::runWrite, body);
    }

    /// A prepared statement of `sql` on `connection`, the connection a `read` or `write` body
    /// received, kept for reuse by later transactions: it comes reset with no bindings, and is
    /// reset again when the transaction ends. Use it only inside that body, and do not take the
    /// same text twice while the first is still stepping. Throws `SQLite::Exception` when the
    /// text does not prepare.
    static SQLite::Statement &cachedStatement(Connection &connection, const std::string &sql);

protected:
    DatabaseWriter() = default;

    virtual void runRead(const std::function<void(Connection &)> &body) = 0;
    virtual void runWrite(const std::function<void(Connection &)> &body) = 0;
    /// Runs `body` on the writer connection, holding the write lock, with no transaction around
    /// it: for the migration runner, which switches connection settings between transactions.
    virtual void runExclusive(const std::function<void(Connection &)> &body) = 0;

private:
    friend class Database;

    template <typename Body>
    std::invoke_result_t<Body &, Connection &>
    run(void (DatabaseWriter::*runner)(const std::function<void(Connection &)> &), Body &body)
    {
        using Result = std::invoke_result_t<Body &, Connection &>;
        if constexpr (std::is_void_v<Result>) {
            (this->*runner)([&](Connection &connection) { body(connection); });
        } else {
            std::optional<Result> result;
            (this->*runner)([&](Connection &connection) { result.emplace(body(connection)); });
            return std::move(*result);
        }
    }
};

} // namespace sayvelo
