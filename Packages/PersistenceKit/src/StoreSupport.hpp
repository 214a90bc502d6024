// What every store shares: error wrapping of transactions, reading columns and binding values.
#pragma once

#include "FullTextQuery.hpp"
#include "PersistenceKit/DatabaseWriter.hpp"
#include "PersistenceKit/DateCodec.hpp"
#include "PersistenceKit/PersistenceError.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sayvelo::store {

/// Bound for an absent limit: the largest signed 64-bit value, so LIMIT sets no bound.
inline constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

/// The reusable prepared statement of `sql` on a body's connection (see
/// `DatabaseWriter::cachedStatement`).
inline SQLite::Statement &statement(SQLite::Database &connection, const std::string &sql)
{
    return DatabaseWriter::cachedStatement(connection, sql);
}

/// Runs a read transaction; any failure but a `PersistenceError` becomes `readFailed` with the
/// underlying error's description.
template <typename Body> auto readOrFail(DatabaseWriter &writer, Body &&body)
{
    try {
        return writer.read(std::forward<Body>(body));
    } catch (const PersistenceError &) {
        throw;
    } catch (const std::exception &error) {
        throw PersistenceError::readFailed(error.what());
    }
}

/// Runs a write transaction; any failure but a `PersistenceError` becomes `writeFailed`.
template <typename Body> auto writeOrFail(DatabaseWriter &writer, Body &&body)
{
    try {
        return writer.write(std::forward<Body>(body));
    } catch (const PersistenceError &) {
        throw;
    } catch (const std::exception &error) {
        throw PersistenceError::writeFailed(error.what());
    }
}

/// Reads the columns of the current row by name; a required column that is missing, NULL or
/// not readable throws `PersistenceError::readFailed`.
class Row {
public:
    explicit Row(const SQLite::Statement &statement) : m_statement(statement) {}

    std::string text(const char *column) const;
    std::optional<std::string> optionalText(const char *column) const;
    std::int64_t integer(const char *column) const;
    double real(const char *column) const;
    bool boolean(const char *column) const;
    Instant date(const char *column) const;
    std::optional<Instant> optionalDate(const char *column) const;

private:
    SQLite::Column required(const char *column) const;

    const SQLite::Statement &m_statement;
};

void bindText(SQLite::Statement &statement, int index, const std::optional<std::string> &value);
void bindDate(SQLite::Statement &statement, int index, const std::optional<Instant> &value);

/// Runs a statement that returns rows and maps each with `map(Row)`.
template <typename Map> auto collect(SQLite::Statement &statement, Map &&map)
{
    std::vector<std::invoke_result_t<Map &, const Row &>> result;
    const Row row(statement);
    while (statement.executeStep()) {
        result.push_back(map(row));
    }
    return result;
}

/// The row the query `sql` selects with `key` bound as its one argument, mapped with `map`, or
/// nothing when there is none. Failures as `readOrFail`.
template <typename Map>
auto findOne(DatabaseWriter &writer, const std::string &sql, std::string_view key, Map &&map)
    -> std::optional<std::invoke_result_t<Map &, const Row &>>
{
    return readOrFail(
        writer,
        [&](SQLite::Database &db) -> std::optional<std::invoke_result_t<Map &, const Row &>> {
            auto &query = statement(db, sql);
            query.bind(1, std::string(key));
            if (!query.executeStep()) {
                return std::nullopt;
            }
            return map(Row(query));
        });
}

/// Runs the statement `sql` with `key` bound as its one argument in a write transaction and
/// returns whether it changed a row. Failures as `writeOrFail`.
inline bool changeOne(DatabaseWriter &writer, const std::string &sql, std::string_view key)
{
    return writeOrFail(writer, [&](SQLite::Database &db) {
        auto &change = statement(db, sql);
        change.bind(1, std::string(key));
        return change.exec() > 0;
    });
}

/// `collect` for a full-text MATCH statement: a query FTS5 refuses gives an empty list (the
/// queries built by `FullTextQuery` never are; this is a guard).
template <typename Map>
auto collectMatches(SQLite::Statement &statement, Map &&map)
    -> std::vector<std::invoke_result_t<Map &, const Row &>>
{
    try {
        return collect(statement, std::forward<Map>(map));
    } catch (const SQLite::Exception &error) {
        if (FullTextQuery::isQuerySyntaxError(error)) {
            return {};
        }
        throw;
    }
}

} // namespace sayvelo::store
