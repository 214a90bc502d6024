// Hushnote import reader on a read-only SQLite connection.
#include "PersistenceKit/LegacyHushnoteReader.hpp"

#include "DatabaseFile.hpp"
#include "PersistenceKit/DateCodec.hpp"
#include "PersistenceKit/PersistenceError.hpp"

#include <Core/Utf8.hpp>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <memory>

namespace sayvelo {
namespace {

// Returns the error instead of throwing it, so that each caller ends in a visible `throw`. The
// message names the column but not the value, as in "column created_at does not hold a date and
// time".
PersistenceError cellError(const SQLite::Column &column, const char *expected)
{
    return PersistenceError::readFailed(std::string("column ") + column.getName() +
                                        " does not hold " + expected);
}

// SQLite types each cell, not the column, so the cell's own type decides. NULL gives none, which
// callers may replace with a default; a wrong type throws. 2.9 becomes 2 and -2.9 becomes -2,
// while the text "3" is refused.
std::optional<std::int64_t> optionalInteger(const SQLite::Column &column)
{
    switch (column.getType()) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return column.getInt64();
    case SQLITE_FLOAT: {
        const double value = column.getDouble();
        // The exclusive upper bound: 2^63 itself does not fit.
        if (std::isfinite(value) && value >= -9223372036854775808.0 &&
            value < 9223372036854775808.0) {
            // The range test has to come first: casting a double that doesn't fit is undefined
            // behaviour. NaN and the infinities fail the test and end in the throw below.
            return static_cast<std::int64_t>(std::trunc(value));
        }
        break;
    }
    default:
        break;
    }
    throw cellError(column, "an integer");
}

// Numbers are refused, not turned into text. A BLOB is taken as text if its bytes are valid UTF-8.
std::optional<std::string> optionalString(const SQLite::Column &column)
{
    switch (column.getType()) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_TEXT:
        return column.getString();
    case SQLITE_BLOB: {
        // The length is passed along because a BLOB has no terminator and may hold zero bytes,
        // which are kept.
        std::string bytes(static_cast<const char *>(column.getBlob()),
                          static_cast<std::size_t>(column.getBytes()));
        if (isValidUtf8(bytes)) {
            return bytes;
        }
        break;
    }
    default:
        break;
    }
    throw cellError(column, "text");
}

// Text goes through the date parser, and numbers count as seconds since the Unix epoch, fractions
// included.
std::optional<Instant> optionalTimestamp(const SQLite::Column &column)
{
    std::optional<Instant> instant;
    switch (column.getType()) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_TEXT:
        instant = DateCodec::parse(column.getString());
        break;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        instant = DateCodec::fromUnixSeconds(column.getDouble());
        break;
    default:
        break;
    }
    // Reached empty by a BLOB or by a value for which DateCodec gave no instant. Throwing keeps an
    // unreadable date apart from NULL, which has already returned none.
    if (!instant) {
        throw cellError(column, "a date and time");
    }
    return instant;
}

// Opens the file read-only (never creating it), reads in one transaction so every statement
// sees the same snapshot, and closes the connection on every path.
template <typename Result>
Result withDatabase(const std::filesystem::path &path,
                    const std::function<Result(SQLite::Database &)> &read)
{
    // With an error code exists() doesn't throw, so a path that can't be examined is reported as
    // not found too.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw PersistenceError::readFailed("legacy database not found at " + path.string());
    }
    requireRegularFileOrNothing(path);
    std::unique_ptr<SQLite::Database> db;
    try {
        // The pointer lets the connection be made inside the `try` and live on after it. Only
        // errors from opening and the first query become databaseOpenFailed; an SQLite error
        // thrown later by `read` leaves as it is.
        db = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READONLY);
        // Opening alone reads nothing: reading the schema once proves it is a database.
        db->exec("SELECT count(*) FROM sqlite_master");
    } catch (const SQLite::Exception &error) {
        throw PersistenceError::databaseOpenFailed(error.what());
    }
    // DEFERRED takes no lock yet: the snapshot begins with the first SELECT in `read`. Being
    // declared after `db`, the transaction is destroyed before it, so an exception rolls back
    // while the connection is still open.
    SQLite::Transaction snapshot(*db, SQLite::TransactionBehavior::DEFERRED);
    // The connection closes on return, so the result must own its data and hold no statement or
    // column.
    Result result = read(*db);
    snapshot.commit();
    return result;
}

// Takes the first column of the first row; no row and NULL both count as 0.
std::int64_t countRows(SQLite::Database &db, const char *sql)
{
    SQLite::Statement query(db, sql);
    if (!query.executeStep()) {
        return 0;
    }
    return optionalInteger(query.getColumn(0)).value_or(0);
}

} // namespace

// Tells only that something exists at the path. A directory or a file that is no database also
// gives true, and the reading methods then throw.
bool LegacyHushnoteReader::isAvailable() const
{
    std::error_code ec;
    return std::filesystem::exists(m_fileURL, ec);
}

// All three counts come from one snapshot, so they agree with each other even if another process
// is writing. A missing table makes the whole call throw.
LegacyHushnoteReader::Counts LegacyHushnoteReader::counts() const
{
    return withDatabase<Counts>(m_fileURL, [](SQLite::Database &db) {
        return Counts{countRows(db, "SELECT COUNT(*) FROM folders"),
                      countRows(db, "SELECT COUNT(*) FROM notes"),
                      countRows(db, "SELECT COUNT(*) FROM transcriptions")};
    });
}

std::vector<LegacyFolder> LegacyHushnoteReader::folders() const
{
    return withDatabase<std::vector<LegacyFolder>>(m_fileURL, [this](SQLite::Database &db) {
        // Taken once, so all rows without a date get the same instant.
        const Instant now = m_clock->now();
        // NULL sorts first in SQLite, so a folder without a sort_order comes before one with -1,
        // although it is returned with 0.
        SQLite::Statement query(db, "SELECT id, name, sort_order, created_at FROM folders "
                                    "ORDER BY sort_order ASC");
        std::vector<LegacyFolder> rows;
        while (query.executeStep()) {
            // The defaults stand in for NULL alone. A cell of the wrong type throws out of the
            // loop, so the caller gets all rows or none.
            rows.push_back(LegacyFolder{optionalInteger(query.getColumn(0)).value_or(0),
                                        optionalString(query.getColumn(1)).value_or(""),
                                        optionalInteger(query.getColumn(2)).value_or(0),
                                        optionalTimestamp(query.getColumn(3)).value_or(now)});
        }
        return rows;
    });
}

std::vector<LegacyNote> LegacyHushnoteReader::notes() const
{
    return withDatabase<std::vector<LegacyNote>>(m_fileURL, [this](SQLite::Database &db) {
        const Instant now = m_clock->now();
        // SQLite orders the stored values, not the instants made from them: NULL first, then
        // numbers, then text. A note without created_at therefore leads the list although it is
        // given the current time.
        SQLite::Statement query(db, "SELECT id, title, content, folder_id, created_at, updated_at "
                                    "FROM notes ORDER BY created_at ASC");
        std::vector<LegacyNote> rows;
        while (query.executeStep()) {
            // An empty title stays empty; just NULL becomes "Untitled". The folder id has no
            // default, so a note without a folder differs from one in folder 0.
            rows.push_back(LegacyNote{optionalInteger(query.getColumn(0)).value_or(0),
                                      optionalString(query.getColumn(1)).value_or("Untitled"),
                                      optionalString(query.getColumn(2)).value_or(""),
                                      optionalInteger(query.getColumn(3)),
                                      optionalTimestamp(query.getColumn(4)).value_or(now),
                                      optionalTimestamp(query.getColumn(5)).value_or(now)});
        }
        return rows;
    });
}

std::vector<LegacyTranscription> LegacyHushnoteReader::transcriptions() const
{
    return withDatabase<std::vector<LegacyTranscription>>(m_fileURL, [this](SQLite::Database &db) {
        const Instant now = m_clock->now();
        SQLite::Statement query(db, "SELECT id, text, original_text, timestamp, provider "
                                    "FROM transcriptions ORDER BY timestamp ASC");
        std::vector<LegacyTranscription> rows;
        while (query.executeStep()) {
            // Text that is NULL becomes empty, while original_text and provider stay none, so
            // callers can tell an absent value from an empty one.
            rows.push_back(LegacyTranscription{optionalInteger(query.getColumn(0)).value_or(0),
                                               optionalString(query.getColumn(1)).value_or(""),
                                               optionalString(query.getColumn(2)),
                                               optionalTimestamp(query.getColumn(3)).value_or(now),
                                               optionalString(query.getColumn(4))});
        }
        return rows;
    });
}

} // namespace sayvelo
