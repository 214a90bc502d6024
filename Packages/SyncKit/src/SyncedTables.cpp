// The three synced tables, each a description handed to the shared statements.
#include "SyncKit/SyncedTables.hpp"
#include "SyncKit/FoldersSyncable.hpp"
#include "SyncKit/NotesSyncable.hpp"
#include "SyncKit/TranscriptionsSyncable.hpp"

#include "SyncedTableSpec.hpp"

namespace sayvelo {
namespace {

using synced::ColumnRole;

// Describes the three synced tables as data and hands each description to the class that syncs it.
// Each description is a function-local static, built on first use and then shared, so the
// references passed to the SyncedTable constructors and the pointers from findTable stay valid
// until the program ends. The remote rule has to fit the columns: notes can use NewerWins because
// they have an updated_at, which also orders the push and marks changes.
const synced::TableSpec &notesTable()
{
    static const synced::TableSpec table{
        .name = NotesSyncable::kTableName,
        .columns = {{"id", ColumnRole::Id},
                    {"user_id", ColumnRole::Owner},
                    {"folder_id", ColumnRole::Reference},
                    {"title", ColumnRole::Text},
                    {"content_markdown", ColumnRole::Text},
                    {"created_at", ColumnRole::CreatedDate},
                    {"updated_at", ColumnRole::UpdatedDate},
                    {"deleted_at", ColumnRole::OptionalDate}},
        .orderColumn = "updated_at",
        .changeColumns = {"updated_at"},
        .remoteRule = synced::RemoteRule::NewerWins,
        .deleteRule = synced::DeleteRule::MarkDeleted,
    };
    return table;
}

// Folders have no updated_at column, so a remote row cannot be judged by its age, and
// UnlessPending protects local changes instead. created_at serves as the push order, and
// deleted_at joins the change columns because a deletion leaves created_at as it was.
const synced::TableSpec &foldersTable()
{
    static const synced::TableSpec table{
        .name = FoldersSyncable::kTableName,
        .columns = {{"id", ColumnRole::Id},
                    {"user_id", ColumnRole::Owner},
                    {"parent_id", ColumnRole::Reference},
                    {"name", ColumnRole::Text},
                    {"sort_order", ColumnRole::Integer},
                    {"created_at", ColumnRole::CreatedDate},
                    {"deleted_at", ColumnRole::OptionalDate}},
        .orderColumn = "created_at",
        .changeColumns = {"created_at", "deleted_at"},
        .remoteRule = synced::RemoteRule::UnlessPending,
        .deleteRule = synced::DeleteRule::MarkDeleted,
    };
    return table;
}

// There is no deleted_at to set here, so a remote delete removes the row. Without an updated_at,
// the row's own timestamp gives both the push order and the change detection.
const synced::TableSpec &transcriptionsTable()
{
    static const synced::TableSpec table{
        .name = TranscriptionsSyncable::kTableName,
        .columns = {{"id", ColumnRole::Id},
                    {"user_id", ColumnRole::Owner},
                    {"timestamp", ColumnRole::Timestamp},
                    {"text", ColumnRole::Text},
                    {"original_text", ColumnRole::OptionalText},
                    {"duration_seconds", ColumnRole::Real},
                    {"backend", ColumnRole::Text},
                    {"language", ColumnRole::OptionalText},
                    {"error", ColumnRole::OptionalText}},
        .orderColumn = "timestamp",
        .changeColumns = {"timestamp"},
        .remoteRule = synced::RemoteRule::UnlessPending,
        .deleteRule = synced::DeleteRule::Remove,
    };
    return table;
}

} // namespace

const synced::TableSpec *synced::findTable(std::string_view name)
{
    // The match is exact and case-sensitive. Listing the tables builds all three on the first
    // call, whichever name is asked for.
    for (const auto *table : {&notesTable(), &foldersTable(), &transcriptionsTable()}) {
        if (table->name == name) {
            return table;
        }
    }
    return nullptr;
}

std::vector<std::unique_ptr<Syncable>> makeSyncedTables(const AppClock &clock)
{
    std::vector<std::unique_ptr<Syncable>> tables;
    // Folders go ahead of the notes, whose folder_id refers to them.
    tables.push_back(std::make_unique<FoldersSyncable>(clock));
    tables.push_back(std::make_unique<NotesSyncable>(clock));
    tables.push_back(std::make_unique<TranscriptionsSyncable>(clock));
    return tables;
}

NotesSyncable::NotesSyncable(const AppClock &clock) : SyncedTable(notesTable(), clock) {}

FoldersSyncable::FoldersSyncable(const AppClock &clock) : SyncedTable(foldersTable(), clock) {}

TranscriptionsSyncable::TranscriptionsSyncable(const AppClock &clock)
    : SyncedTable(transcriptionsTable(), clock)
{
}

} // namespace sayvelo
