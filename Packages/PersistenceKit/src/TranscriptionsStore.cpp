// The transcriptions store's statements.
#include "PersistenceKit/TranscriptionsStore.hpp"

#include "FullTextQuery.hpp"
#include "PersistenceKit/Database.hpp"
#include "StoreSupport.hpp"

namespace sayvelo {
namespace {

// Keeps transcription records in one SQLite table and reads them back by id, newest first or by
// full-text match. The statements run inside the store helpers, which open the transaction and
// turn failures into PersistenceError, and rows are mapped by column name, so the order of the
// table's columns doesn't matter. Saving and deleting notify the local-change callback once the
// transaction has returned, so a write that throws notifies nobody.
TranscriptionRecord readRecord(const store::Row &row)
{
    return TranscriptionRecord{
        .id = row.text("id"),
        .timestamp = row.date("timestamp"),
        .text = row.text("text"),
        .originalText = row.optionalText("original_text"),
        .durationSeconds = row.real("duration_seconds"),
        .backend = row.text("backend"),
        .language = row.optionalText("language"),
        .error = row.optionalText("error"),
    };
}

// Call it inside the transaction body with every parameter bound, since the rows are stepped
// through here. One unreadable row fails the whole list, because readRecord throws.
std::vector<TranscriptionRecord> select(SQLite::Statement &statement)
{
    return store::collect(statement, readRecord);
}

} // namespace

TranscriptionsStore::TranscriptionsStore(Database &database) : m_database(database) {}

void TranscriptionsStore::setOnLocalChange(std::function<void()> callback)
{
    m_onLocalChange.set(std::move(callback));
}

// Saving over an existing id marks the row as pending again and clears remote_updated_at. A first
// insert names neither column, so both take the table's defaults.
void TranscriptionsStore::save(const TranscriptionRecord &record)
{
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // An upsert updates the existing row in place: its rowid, and with it the full-text
        // entry, stays attached to the same record.
        auto &statement = store::statement(db, R"(INSERT INTO transcriptions
    (id, timestamp, text, original_text, duration_seconds, backend, language, error)
VALUES (?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
    timestamp = excluded.timestamp,
    text = excluded.text,
    original_text = excluded.original_text,
    duration_seconds = excluded.duration_seconds,
    backend = excluded.backend,
    language = excluded.language,
    error = excluded.error,
    remote_updated_at = NULL,
    sync_status = 'pending')");
        // Parameter numbers start at 1 and follow the INSERT's column list. A new column has to be
        // added to that list, the placeholders, the update part and these calls together.
        statement.bind(1, record.id);
        store::bindDate(statement, 2, record.timestamp);
        statement.bind(3, record.text);
        store::bindText(statement, 4, record.originalText);
        statement.bind(5, record.durationSeconds);
        statement.bind(6, record.backend);
        store::bindText(statement, 7, record.language);
        store::bindText(statement, 8, record.error);
        statement.exec();
    });
    // Notifying inside the body would run the callback while the writer is still locked and before
    // the commit, when the save could still be rolled back.
    m_onLocalChange.notify();
}

bool TranscriptionsStore::deleteRecord(std::string_view id)
{
    const bool deleted =
        store::changeOne(m_database.writer(), "DELETE FROM transcriptions WHERE id = ?", id);
    // An unknown id changes no row, so it returns false without a notification.
    if (deleted) {
        m_onLocalChange.notify();
    }
    return deleted;
}

void TranscriptionsStore::deleteAll()
{
    store::writeOrFail(m_database.writer(),
                       [](SQLite::Database &db) { db.exec("DELETE FROM transcriptions"); });
    // Unlike deleteRecord, this notifies even when the table was already empty.
    m_onLocalChange.notify();
}

std::optional<TranscriptionRecord> TranscriptionsStore::find(std::string_view id)
{
    return store::findOne(m_database.writer(), "SELECT * FROM transcriptions WHERE id = ?", id,
                          readRecord);
}

// A limit of 0 gives an empty list. SQLite takes a negative LIMIT as no bound, just like an absent
// one here.
std::vector<TranscriptionRecord> TranscriptionsStore::recent(std::optional<std::int64_t> limit)
{
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement =
            store::statement(db, "SELECT * FROM transcriptions ORDER BY timestamp DESC LIMIT ?");
        statement.bind(1, limit.value_or(store::kNoLimit));
        return select(statement);
    });
}

// A record exactly at `start` is included. SQLite compares the stored column with the text
// bindDate writes, so the filter and the order rely on that text sorting by time.
std::vector<TranscriptionRecord> TranscriptionsStore::since(Instant start,
                                                            std::optional<std::int64_t> limit)
{
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(db, R"(SELECT * FROM transcriptions
WHERE timestamp >= ?
ORDER BY timestamp DESC
LIMIT ?)");
        store::bindDate(statement, 1, start);
        statement.bind(2, limit.value_or(store::kNoLimit));
        return select(statement);
    });
}

std::int64_t TranscriptionsStore::count()
{
    return store::readOrFail(m_database.writer(), [](SQLite::Database &db) {
        // COUNT(*) yields one row even for an empty table, so there is a value to read in that
        // case too.
        return db.execAndGet("SELECT COUNT(*) FROM transcriptions").getInt64();
    });
}

std::vector<TranscriptionRecord> TranscriptionsStore::search(std::string_view text,
                                                             std::int64_t limit)
{
    return store::readOrFail(m_database.writer(),
                             [&](SQLite::Database &db) -> std::vector<TranscriptionRecord> {
                                 // Building the query needs the connection's handle, so it happens
                                 // inside the body. When no query comes out of the text, the
                                 // result is empty and no MATCH runs.
                                 const auto query = FullTextQuery::anyTerm(db.getHandle(), text);
                                 if (!query) {
                                     return {};
                                 }
                                 // The full-text row shares its rowid with the record, which is
                                 // why save must not change it. Matches come newest first, not by
                                 // relevance.
                                 auto &statement = store::statement(db, R"(SELECT transcriptions.*
FROM transcriptions
JOIN transcriptions_fts ON transcriptions_fts.rowid = transcriptions.rowid
WHERE transcriptions_fts MATCH ?
ORDER BY transcriptions.timestamp DESC
LIMIT ?)");
                                 statement.bind(1, *query);
                                 statement.bind(2, limit);
                                 // FTS5 parses the MATCH text when the statement is first stepped,
                                 // so the try has to surround select. A refused query gives an
                                 // empty list; other errors go on to readOrFail and become
                                 // readFailed.
                                 try {
                                     return select(statement);
                                 } catch (const SQLite::Exception &error) {
                                     if (FullTextQuery::isQuerySyntaxError(error)) {
                                         return {};
                                     }
                                     throw;
                                 }
                             });
}

} // namespace sayvelo
