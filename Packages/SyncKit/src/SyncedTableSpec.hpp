// The description of one synced table, from which its statements are built.
#pragma once

#include <string_view>
#include <vector>

namespace sayvelo::synced {

/// How a column is read for a push and written from a remote row.
enum class ColumnRole {
    Id,           ///< the key: as stored on the way out, lower-cased on the way in
    Owner,        ///< "user_id": text or null, lower-cased on the way in
    Reference,    ///< a folder id: text or null, lower-cased on the way in
    Text,         ///< text, never null: empty when missing
    OptionalText, ///< text or null
    Integer,      ///< integer, 0 when missing
    Real,         ///< double, 0 when missing; a whole number arriving as an integer keeps its value
    CreatedDate,  ///< date, the current time when missing
    Timestamp,    ///< date, the remote row's time when missing
    UpdatedDate,  ///< date, always the remote row's time on the way in
    OptionalDate, ///< date or null
};

struct Column {
    std::string_view name;
    ColumnRole role;
};

/// Which remote rows may overwrite a stored row.
enum class RemoteRule {
    NewerWins,     ///< only a row newer than the stored row's "updated_at"
    UnlessPending, ///< any row, unless the stored row has local changes waiting
};

/// What a remote delete does to a stored row.
enum class DeleteRule {
    MarkDeleted, ///< sets "deleted_at" (and "updated_at" where the table has one)
    Remove,      ///< deletes the row
};

struct TableSpec {
    std::string_view name;
    /// The payload's columns, "id" first.
    std::vector<Column> columns;
    /// Push order (ascending); also gives a pending row's local modification time.
    std::string_view orderColumn;
    /// The date columns that a row's creation, edit or deletion moves forward on the backend, by
    /// which the rows changed since a moment are found. The backend's tables have no others, so
    /// a change that moves none of them (a folder's rename) is not found this way.
    std::vector<std::string_view> changeColumns;
    RemoteRule remoteRule;
    DeleteRule deleteRule;
};

/// At most this many rows per table and push pass.
inline constexpr int kBatchSize = 200;

/// The description of the synced table `name`, or nullptr for a table that is not synced.
const TableSpec *findTable(std::string_view name);

} // namespace sayvelo::synced
