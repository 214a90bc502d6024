// The vector table and its scan.
#include "VectorKit/VectorStore.hpp"

#include "VectorKit/VectorMath.hpp"

#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sayvelo {
namespace {

bool isPlainIdentifier(const std::string &name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

enum class Access { Read, Write };

// The access layer's exceptions stop here, so callers of every Kit over the database handle one
// error type, the one the stores throw for the same failures.
template <typename Body> auto transaction(DatabaseWriter &writer, Access access, Body &&body)
{
    try {
        return access == Access::Read ? writer.read(body) : writer.write(body);
    } catch (const SQLite::Exception &error) {
        throw access == Access::Read ? PersistenceError::readFailed(error.what())
                                     : PersistenceError::writeFailed(error.what());
    }
}

} // namespace

VectorStore::VectorStore(Database &database, std::string table, const AppClock &clock)
    : m_database(database), m_table(std::move(table)), m_clock(clock)
{
    // The name is spliced into SQL text, so only a plain identifier may pass.
    if (!isPlainIdentifier(m_table)) {
        throw std::invalid_argument("vector table name is not a plain identifier: " + m_table);
    }
}

void VectorStore::ensureSchema(int dimension)
{
    transaction(m_database.writer(), Access::Write, [&](SQLite::Database &db) {
        db.exec(
            "CREATE TABLE IF NOT EXISTS " + m_table +
            " (\n    id TEXT PRIMARY KEY,\n    dim INTEGER NOT NULL,\n    vector BLOB NOT NULL,\n"
            "    updated_at DATETIME NOT NULL\n)");
        db.exec("CREATE INDEX IF NOT EXISTS idx_" + m_table + "_updated\n    ON " + m_table +
                " (updated_at)");
        SQLite::Statement probe(db, "SELECT dim FROM " + m_table + " LIMIT 1");
        if (probe.executeStep() && probe.getColumn(0).getInt64() != dimension) {
            probe.reset();
            db.exec("DELETE FROM " + m_table);
        }
    });
}

void VectorStore::upsert(const std::string &id, const Vector &vector)
{
    const std::string blob = VectorMath::encode(vector);
    const std::string now = DateCodec::format(m_clock.now());
    transaction(m_database.writer(), Access::Write, [&](SQLite::Database &db) {
        SQLite::Statement statement(db,
                                    "INSERT INTO " + m_table +
                                        " (id, dim, vector, updated_at)\nVALUES (?, ?, ?, ?)\n"
                                        "ON CONFLICT(id) DO UPDATE SET\n    dim = excluded.dim,\n"
                                        "    vector = excluded.vector,\n"
                                        "    updated_at = excluded.updated_at");
        statement.bind(1, id);
        statement.bind(2, static_cast<std::int64_t>(vector.size()));
        statement.bind(3, blob.data(), static_cast<int>(blob.size()));
        statement.bind(4, now);
        statement.exec();
    });
}

void VectorStore::remove(const std::string &id)
{
    transaction(m_database.writer(), Access::Write, [&](SQLite::Database &db) {
        SQLite::Statement statement(db, "DELETE FROM " + m_table + " WHERE id = ?");
        statement.bind(1, id);
        statement.exec();
    });
}

std::int64_t VectorStore::count()
{
    return transaction(m_database.writer(), Access::Read,
                       [&](SQLite::Database &db) -> std::int64_t {
                           SQLite::Statement statement(db, "SELECT COUNT(*) FROM " + m_table);
                           return statement.executeStep() ? statement.getColumn(0).getInt64() : 0;
                       });
}

std::vector<VectorStore::Neighbour> VectorStore::search(const Vector &query, int k,
                                                        float minimumScore)
{
    if (k <= 0) {
        return {};
    }
    // Score while scanning, so only identifiers and scores are held, never every blob at once;
    // the query's norm and the row buffer are made once per scan, not once per row.
    const float queryNorm = VectorMath::norm(query);
    std::vector<Neighbour> kept =
        transaction(m_database.writer(), Access::Read, [&](SQLite::Database &db) {
            std::vector<Neighbour> rows;
            Vector stored;
            SQLite::Statement scan(db, "SELECT id, vector FROM " + m_table);
            while (scan.executeStep()) {
                const auto column = scan.getColumn(1);
                const auto bytes = std::string_view(static_cast<const char *>(column.getBlob()),
                                                    static_cast<std::size_t>(column.getBytes()));
                if (!VectorMath::decodeInto(bytes, stored)) {
                    continue;
                }
                const float score = VectorMath::cosine(query, queryNorm, stored);
                if (score >= minimumScore) {
                    rows.push_back({scan.getColumn(0).getString(), score});
                }
            }
            return rows;
        });
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Neighbour &a, const Neighbour &b) { return a.score > b.score; });
    if (kept.size() > static_cast<std::size_t>(k)) {
        kept.resize(static_cast<std::size_t>(k));
    }
    return kept;
}

} // namespace sayvelo
