// The statements of the synced tables: collecting waiting rows, writing remote rows, marking.
#include "SyncKit/SyncedTable.hpp"

#include "SyncedTableSpec.hpp"

#include "WireDate.hpp"

#include <Core/Assert.hpp>
#include <Core/UnicodeText.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include <optional>
#include <string>

namespace sayvelo {
namespace {

using synced::Column;
using synced::ColumnRole;
using synced::DeleteRule;
using synced::RemoteRule;
using synced::TableSpec;

// A PersistenceError raised inside a read or write, such as the one from readDate, gives its own
// text here before the catch blocks below wrap it again.
std::string describe(const std::exception &error)
{
    if (const auto *persistence = dynamic_cast<const PersistenceError *>(&error)) {
        return persistence->text();
    }
    return error.what();
}

SQLite::Statement &statement(SQLite::Database &connection, const std::string &sql)
{
    return DatabaseWriter::cachedStatement(connection, sql);
}

void bindValue(SQLite::Statement &statement, int index, const DatabaseValue &value)
{
    std::visit(
        [&](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                // In SQLiteCpp, bind with only an index binds NULL.
                statement.bind(index);
            } else if constexpr (std::is_same_v<V, DatabaseBlob>) {
                statement.bind(index, v.bytes.data(), static_cast<int>(v.bytes.size()));
            } else {
                statement.bind(index, v);
            }
        },
        value);
}

/// A stored date: the database's text form (or any form SQLite's date functions read), or a
/// number of seconds since 1970.
Instant readDate(const SQLite::Column &column, std::string_view name)
{
    std::optional<Instant> instant;
    if (column.isText()) {
        instant = DateCodec::parse(column.getString());
    } else if (column.isInteger() || column.isFloat()) {
        instant = DateCodec::fromUnixSeconds(column.getDouble());
    }
    // NULL, a blob and unreadable text all end here, so callers with a column that may be NULL
    // check for that first.
    if (!instant) {
        throw PersistenceError::readFailed(fmt::format("column {} holds no valid date", name));
    }
    return *instant;
}

// Turns a stored column into the value to push. NULL stays null for the owner, references and
// optional columns, and becomes "", 0, 0.0 or now for the others. A NULL updated date throws
// instead, which fails the whole pendingPush read of that table.
SendableValue localValue(const SQLite::Column &column, const Column &spec, Instant now)
{
    const bool null = column.isNull();
    switch (spec.role) {
    case ColumnRole::Id:
        return SendableValue::string(column.getString());
    case ColumnRole::Owner:
    case ColumnRole::Reference:
    case ColumnRole::OptionalText:
        return null ? SendableValue::null() : SendableValue::string(column.getString());
    case ColumnRole::Text:
        return SendableValue::string(null ? std::string() : column.getString());
    case ColumnRole::Integer:
        return SendableValue::integer(null ? 0 : column.getInt64());
    case ColumnRole::Real:
        return SendableValue::real(null ? 0.0 : column.getDouble());
    case ColumnRole::CreatedDate:
    case ColumnRole::Timestamp:
        return SendableValue::date(null ? now : readDate(column, spec.name));
    case ColumnRole::UpdatedDate:
        return SendableValue::date(readDate(column, spec.name));
    case ColumnRole::OptionalDate:
        return null ? SendableValue::null() : SendableValue::date(readDate(column, spec.name));
    }
    SAYVELO_UNREACHABLE("unknown column role");
}

// A null pointer means the payload lacks the column, which differs from an entry holding null. The
// pointer leads into the payload and is valid only while that entry stays there.
const SendableValue *entry(const Payload &payload, std::string_view column)
{
    const auto found = payload.find(std::string(column));
    return found == payload.end() ? nullptr : &found->second;
}

/// A date entry, or a text entry that reads as an internet date and time (date columns only:
/// text columns keep such text as it is).
std::optional<Instant> dateEntry(const SendableValue *value)
{
    if (!value) {
        return std::nullopt;
    }
    if (auto date = value->dateValue()) {
        return date;
    }
    if (auto text = value->stringValue()) {
        // Text that does not parse counts as no date, so the caller's fallback applies.
        return wire::parseDate(*text);
    }
    return std::nullopt;
}

/// A text entry; a date entry (a remote text that was read as a date on the way) goes back to
/// its wire form.
std::optional<std::string> textEntry(const SendableValue *value)
{
    if (!value) {
        return std::nullopt;
    }
    if (auto text = value->stringValue()) {
        return text;
    }
    if (auto date = value->dateValue()) {
        return wire::formatDate(*date);
    }
    return std::nullopt;
}

// Only a missing text becomes the empty database value; an empty string stays a string.
DatabaseValue optionalText(std::optional<std::string> text)
{
    return text ? DatabaseValue(std::move(*text)) : DatabaseValue();
}

DatabaseValue optionalDate(std::optional<Instant> date)
{
    return date ? DatabaseValue(DateCodec::format(*date)) : DatabaseValue();
}

// Turns one remote entry into the value to store. A missing or wrongly typed entry does not fail:
// it becomes the default of its role, down to 0, "" or no value.
DatabaseValue remoteValue(const RemoteRow &row, const Column &spec, Instant now)
{
    const SendableValue *value = entry(row.payload, spec.name);
    switch (spec.role) {
    case ColumnRole::Id:
        // Taken from the row and not from the payload, in the same lower case applyOne uses for
        // its lookup, so the upsert hits the row that was found there.
        return unicode::lowercased(row.id);
    case ColumnRole::Owner:
    case ColumnRole::Reference: {
        auto text = value ? value->stringValue() : std::nullopt;
        // Lowered like the ids, because SQLite compares text by case unless told otherwise: a
        // reference "AB12" would not match the stored id "ab12".
        return text ? DatabaseValue(unicode::lowercased(*text)) : DatabaseValue();
    }
    case ColumnRole::Text:
        return textEntry(value).value_or(std::string());
    case ColumnRole::OptionalText:
        return optionalText(textEntry(value));
    case ColumnRole::Integer:
        return value && value->intValue() ? *value->intValue() : std::int64_t{0};
    case ColumnRole::Real:
        if (value && value->doubleValue()) {
            return *value->doubleValue();
        }
        // JSON has one kind of number: a whole duration arrives as an integer.
        if (value && value->intValue()) {
            return static_cast<double>(*value->intValue());
        }
        return 0.0;
    case ColumnRole::CreatedDate:
        return DateCodec::format(dateEntry(value).value_or(now));
    case ColumnRole::Timestamp:
        // Falls back to the time of the change, while a missing creation date falls back to the
        // present.
        return DateCodec::format(dateEntry(value).value_or(row.updatedAt));
    case ColumnRole::UpdatedDate:
        // Uses the row's own time, whatever the payload says, because applyOne compares later
        // changes with this column and needs the value it decided on.
        return DateCodec::format(row.updatedAt);
    case ColumnRole::OptionalDate:
        return optionalDate(dateEntry(value));
    }
    SAYVELO_UNREACHABLE("unknown column role");
}

// Tells a deletion by its exact shape, as SyncEngine's pump builds it. A full row with deleted_at
// set has more entries and goes through the upsert, which stores that date like any other column.
bool isRemoteDelete(const RemoteRow &row)
{
    return row.payload.size() == 2 && row.payload.contains("id") &&
           row.payload.contains("deleted_at");
}

bool hasColumn(const TableSpec &table, std::string_view name)
{
    for (const auto &column : table.columns) {
        if (column.name == name) {
            return true;
        }
    }
    return false;
}

/// What this device holds of a row a remote change names.
struct StoredRow {
    // Empty for a row that no account has claimed yet; otherwise in lower case, ready to compare.
    std::optional<std::string> owner;
    bool pending = false;
    // Stays empty for a table without an updated_at column, and the NewerWins comparison is then
    // skipped.
    std::optional<Instant> updatedAt;
};

// Looks the row up by its lower-case id and gives nothing if this device does not hold it. A
// stored updated_at that cannot be read throws and so fails the remote write.
std::optional<StoredRow> findStored(SQLite::Database &db, const TableSpec &table,
                                    const std::string &id)
{
    const bool hasUpdatedAt = hasColumn(table, "updated_at");
    // The date column is selected only where the table has one, and column 2 is read below under
    // the same condition.
    auto &query = statement(db, fmt::format("SELECT user_id, sync_status{} FROM {} WHERE id = ?",
                                            hasUpdatedAt ? ", updated_at" : "", table.name));
    query.bind(1, id);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    StoredRow stored;
    if (!query.getColumn(0).isNull()) {
        stored.owner = unicode::lowercased(query.getColumn(0).getString());
    }
    stored.pending = query.getColumn(1).getString() == "pending";
    if (hasUpdatedAt) {
        stored.updatedAt = readDate(query.getColumn(2), "updated_at");
    }
    // Only one step was taken, so the cached statement still stands on its row; the reset ends the
    // read before the same row is written.
    query.reset();
    return stored;
}

// The Remove rule deletes the row itself; otherwise the row stays and gets a deletion date. The
// caller has already checked the owner and the age.
void applyDelete(SQLite::Database &db, const TableSpec &table, const RemoteRow &row,
                 const std::string &id)
{
    if (table.deleteRule == DeleteRule::Remove) {
        auto &remove = statement(db, fmt::format("DELETE FROM {} WHERE id = ?", table.name));
        remove.bind(1, id);
        remove.exec();
        // The backend deleted it already: nothing to send back.
        auto &forget = statement(db, "DELETE FROM sync_deletions WHERE table_name = ? AND id = ?");
        forget.bind(1, std::string(table.name));
        forget.bind(2, id);
        forget.exec();
        return;
    }
    const bool hasUpdatedAt = hasColumn(table, "updated_at");
    // The number of placeholders depends on the table. With updated_at they are deleted_at,
    // updated_at, remote_updated_at and id, numbered 1 to 4; without it, id is number 3. The
    // running index below has to follow the same condition.
    auto &mark = statement(db, fmt::format("UPDATE {} SET deleted_at = ?, {}remote_updated_at = ?, "
                                           "sync_status = 'synced' WHERE id = ?",
                                           table.name, hasUpdatedAt ? "updated_at = ?, " : ""));
    const auto updatedAt = DateCodec::format(row.updatedAt);
    int index = 1;
    mark.bind(index++, DateCodec::format(
                           dateEntry(entry(row.payload, "deleted_at")).value_or(row.updatedAt)));
    if (hasUpdatedAt) {
        mark.bind(index++, updatedAt);
    }
    mark.bind(index++, updatedAt);
    mark.bind(index, id);
    mark.exec();
}

// For a table t with the columns id and title this gives INSERT INTO t (id, title,
// remote_updated_at, sync_status) VALUES (?, ?, ?, 'synced'), and on a conflict title and the two
// sync columns are overwritten.
std::string upsertStatement(const TableSpec &table)
{
    std::string names;
    std::string placeholders;
    std::string updates;
    for (const auto &column : table.columns) {
        names += fmt::format("{}, ", column.name);
        placeholders += "?, ";
        // The id is the conflict key and already equal, so it is left out of the update.
        if (column.role != ColumnRole::Id) {
            updates += fmt::format("{0} = excluded.{0}, ", column.name);
        }
    }
    return fmt::format("INSERT INTO {} ({}remote_updated_at, sync_status) VALUES ({}?, 'synced') "
                       "ON CONFLICT(id) DO UPDATE SET {}remote_updated_at = "
                       "excluded.remote_updated_at, sync_status = 'synced'",
                       table.name, names, placeholders, updates);
}

// Binds in the order in which upsertStatement lists the columns; both walk table.columns and must
// stay in step.
void applyUpsert(SQLite::Database &db, const TableSpec &table, const RemoteRow &row, Instant now)
{
    auto &upsert = statement(db, upsertStatement(table));
    int index = 1;
    for (const auto &column : table.columns) {
        bindValue(upsert, index++, remoteValue(row, column, now));
    }
    // The index now stands one past the last column: with 5 columns, remote_updated_at is
    // parameter 6.
    upsert.bind(index, DateCodec::format(row.updatedAt));
    upsert.exec();
}

// Decides what one remote row may do here. Its age is checked first, then deletions, then the
// owner, then unsent local changes. A row that fails a check is skipped without an error, so the
// caller cannot tell it from a written one.
void applyOne(SQLite::Database &db, const TableSpec &table, const RemoteRow &row,
              const std::string &signedInUser, Instant now)
{
    const std::string id = unicode::lowercased(row.id);
    const auto stored = findStored(db, table, id);
    const bool newerWins = table.remoteRule == RemoteRule::NewerWins;
    // The remote time is cut to milliseconds first: 12:00:00.1239 becomes .123 and loses to a
    // stored .123, because a tie keeps the local row. Without the cut, the same change would look
    // newer than its own stored copy. Deletions pass this check too, so one older than a local
    // edit is ignored.
    if (newerWins && stored && stored->updatedAt &&
        *stored->updatedAt >= DateCodec::truncatedToMilliseconds(row.updatedAt)) {
        return;
    }
    // Handled before the owner check, which would reject it for its missing user_id, and before
    // the pending check, so a deletion also takes a row with unsent local changes.
    if (isRemoteDelete(row)) {
        // A delete names no owner: it may touch only a row this device holds for this account
        // (or one not yet claimed by any), never insert one.
        if (!stored || (stored->owner && *stored->owner != signedInUser)) {
            return;
        }
        applyDelete(db, table, row, id);
        return;
    }
    const SendableValue *owner = entry(row.payload, "user_id");
    const auto ownerText = owner ? owner->stringValue() : std::nullopt;
    // A row without an owner text is skipped just like one of another account. signedInUser is
    // already in lower case, so only the remote side is converted.
    if (!ownerText || unicode::lowercased(*ownerText) != signedInUser) {
        return;
    }
    // The echo of this device's own push must not overwrite a newer local change.
    if (!newerWins && stored && stored->pending) {
        return;
    }
    applyUpsert(db, table, row, now);
}

} // namespace

std::string_view SyncedTable::tableName() const
{
    return m_spec.name;
}

// Collects up to kBatchSize waiting rows of this owner, lowest order column first; the rest wait
// for a later pass. Nothing is marked here, so rows that are not pushed turn up again.
std::vector<PendingPush> SyncedTable::pendingPush(std::optional<Instant> /*afterSyncedAt*/,
                                                  std::string_view ownerID,
                                                  Database &database) const
{
    const TableSpec &table = m_spec;
    const AppClock &clock = m_clock;
    std::string names;
    std::size_t orderIndex = 0;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        names += (i == 0 ? "" : ", ") + std::string(table.columns[i].name);
        // The order column has to be a date column of the table, since its value also becomes
        // localUpdatedAt below through dateValue().
        if (table.columns[i].name == table.orderColumn) {
            orderIndex = i;
        }
    }
    const std::string sql =
        fmt::format("SELECT {} FROM {} WHERE user_id = ? AND sync_status = 'pending' "
                    "ORDER BY {} ASC LIMIT {}",
                    names, table.name, table.orderColumn, synced::kBatchSize);
    try {
        return database.writer().read([&](SQLite::Database &db) {
            auto &query = statement(db, sql);
            // In lower case like the owner that SyncEngine stamps on unclaimed rows; another case
            // would find nothing.
            query.bind(1, unicode::lowercased(ownerID));
            std::vector<PendingPush> rows;
            while (query.executeStep()) {
                // Taken once per row, so date columns that fall back to the present all get the
                // same moment.
                const Instant now = clock.now();
                PendingPush row;
                for (std::size_t i = 0; i < table.columns.size(); ++i) {
                    row.payload.emplace(
                        std::string(table.columns[i].name),
                        localValue(query.getColumn(static_cast<int>(i)), table.columns[i], now));
                }
                // Relies on the table listing an id column, for which localValue always gives a
                // string.
                row.id = *row.payload.at("id").stringValue();
                row.localUpdatedAt =
                    *row.payload.at(std::string(table.columns[orderIndex].name)).dateValue();
                rows.push_back(std::move(row));
            }
            return rows;
        });
    } catch (const std::exception &error) {
        throw PersistenceError::readFailed(describe(error));
    }
}

// Writes the rows in order, and the first failure ends the call with an exception, leaving the
// rows after it untried. SyncEngine passes one row at a time, so a bad row does not hold up
// others.
void SyncedTable::applyRemote(const std::vector<RemoteRow> &rows, std::string_view signedInUserID,
                              Database &database) const
{
    const TableSpec &table = m_spec;
    if (rows.empty()) {
        return;
    }
    const std::string signedInUser = unicode::lowercased(signedInUserID);
    try {
        database.writer().write([&](SQLite::Database &db) {
            for (const auto &row : rows) {
                applyOne(db, table, row, signedInUser, m_clock.now());
            }
        });
    } catch (const std::exception &error) {
        // The cause's text goes along, because SyncEngine looks in it for the foreign key message
        // to decide whether to park the row.
        throw PersistenceError::writeFailed(describe(error));
    }
}

// Marks rows as synced by comparing each stored column with the value that was sent, inside the
// UPDATE itself, so no edit can slip in between check and mark.
void SyncedTable::markPushed(const std::vector<PendingPush> &pushed, Instant remoteUpdatedAt,
                             Database &database) const
{
    const TableSpec &table = m_spec;
    if (pushed.empty()) {
        return;
    }
    try {
        database.writer().write([&](SQLite::Database &db) {
            for (const auto &row : pushed) {
                // Only a row that still holds exactly what was sent is in step; one saved since
                // it was collected stays waiting for the next pass.
                std::string sql = fmt::format(
                    "UPDATE {} SET sync_status = 'synced', remote_updated_at = ? WHERE id = ?",
                    table.name);
                // Filled in the same order as the conditions added to the SQL, since the values
                // are bound purely by position.
                std::vector<DatabaseValue> values;
                for (const auto &column : table.columns) {
                    const SendableValue *value = entry(row.payload, column.name);
                    // The id is already matched by the WHERE clause, and a column missing from the
                    // payload has nothing to compare.
                    if (column.role == ColumnRole::Id || !value) {
                        continue;
                    }
                    // IS and not =, because in SQL NULL = NULL is not true: with = a row with an
                    // empty optional column would never match and would be pushed again in every
                    // pass.
                    sql += fmt::format(" AND {} IS ?", column.name);
                    values.push_back(value->databaseValue());
                }
                auto &mark = statement(db, sql);
                mark.bind(1, DateCodec::format(remoteUpdatedAt));
                mark.bind(2, row.id);
                // Parameters 1 and 2 are the date and the id, so the compared values start at 3.
                int index = 3;
                for (const auto &value : values) {
                    bindValue(mark, index++, value);
                }
                // If a title was sent as "A" and has since become "B", no row matches, nothing
                // changes and the row stays pending. That is not an error.
                mark.exec();
                // Rows with the same columns produce the same SQL text, so the next one may take
                // up this cached statement again.
                mark.reset();
            }
        });
    } catch (const std::exception &error) {
        throw PersistenceError::writeFailed(describe(error));
    }
}

// Reads the queued deletions of this table and owner by rowid, up to kBatchSize. Reading removes
// nothing: an entry stays until markDeleted or a remote deletion clears it.
std::vector<std::string> SyncedTable::pendingDeletes(std::string_view ownerID,
                                                     Database &database) const
{
    try {
        return database.writer().read([&](SQLite::Database &db) {
            auto &query =
                statement(db, fmt::format("SELECT id FROM sync_deletions WHERE table_name = ? AND "
                                          "user_id = ? ORDER BY rowid LIMIT {}",
                                          synced::kBatchSize));
            query.bind(1, std::string(m_spec.name));
            query.bind(2, unicode::lowercased(ownerID));
            std::vector<std::string> ids;
            while (query.executeStep()) {
                ids.push_back(query.getColumn(0).getString());
            }
            return ids;
        });
    } catch (const std::exception &error) {
        throw PersistenceError::readFailed(describe(error));
    }
}

// To be called once the backend has accepted the deletions. It touches only the queue, not the
// table. If the backend's own delete event came first, applyDelete may have cleared the entry, and
// the statement then simply matches nothing.
void SyncedTable::markDeleted(const std::vector<std::string> &ids, Database &database) const
{
    if (ids.empty()) {
        return;
    }
    try {
        database.writer().write([&](SQLite::Database &db) {
            for (const auto &id : ids) {
                // The table name is part of the key, so an entry with the same id queued for
                // another table stays.
                auto &forget =
                    statement(db, "DELETE FROM sync_deletions WHERE table_name = ? AND id = ?");
                forget.bind(1, std::string(m_spec.name));
                forget.bind(2, id);
                forget.exec();
            }
        });
    } catch (const std::exception &error) {
        throw PersistenceError::writeFailed(describe(error));
    }
}

} // namespace sayvelo
