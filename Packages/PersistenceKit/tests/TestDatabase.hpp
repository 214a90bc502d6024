// Helpers of the PersistenceKit tests: a database on a real file and raw SQL on it.
#pragma once

#include <PersistenceKit/Database.hpp>

#include <Core/AppClock.hpp>

#include <TestSupport/TempDir.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace sayvelo::test {

/// A fresh database file in a private folder, opened as the application opens it.
class TestDatabase {
public:
    TestDatabase()
        : m_file(m_dir.file("tolvane.sqlite")), m_database(std::make_unique<Database>(m_file))
    {
    }

    Database &database() { return *m_database; }
    const std::filesystem::path &file() const { return m_file; }
    const TempDir &dir() const { return m_dir; }

    /// Runs SQL in a write transaction of the database's own writer.
    void exec(const std::string &sql)
    {
        m_database->writer().write([&](SQLite::Database &db) { db.exec(sql); });
    }

    /// The rows of a query, each row's columns joined with "|" (NULL as "NULL").
    std::vector<std::string> rows(const std::string &sql)
    {
        return m_database->writer().read([&](SQLite::Database &db) {
            std::vector<std::string> result;
            SQLite::Statement query(db, sql);
            while (query.executeStep()) {
                std::string line;
                for (int i = 0; i < query.getColumnCount(); ++i) {
                    if (i > 0) {
                        line += '|';
                    }
                    auto column = query.getColumn(i);
                    line += column.isNull() ? std::string("NULL") : column.getString();
                }
                result.push_back(line);
            }
            return result;
        });
    }

    /// The single value of a query.
    std::string value(const std::string &sql)
    {
        auto all = rows(sql);
        return all.empty() ? std::string("<no row>") : all.front();
    }

private:
    TempDir m_dir;
    std::filesystem::path m_file;
    std::unique_ptr<Database> m_database;
};

/// A wall clock the test sets by hand. Any thread.
class TestClock final : public AppClock {
public:
    explicit TestClock(Instant start) : m_now(start) {}
    Instant now() const override { return m_now.load(); }
    void set(Instant value) { m_now.store(value); }
    void advance(std::chrono::nanoseconds by) { m_now.store(m_now.load() + by); }

private:
    std::atomic<Instant> m_now;
};

/// The `id` of each record, in order.
template <typename Records> std::vector<std::string> ids(const Records &records)
{
    std::vector<std::string> result;
    for (const auto &record : records) {
        result.push_back(record.id);
    }
    return result;
}

/// 2026-03-14 09:26:53.589 UTC plus `offset`.
inline Instant testInstant(std::chrono::milliseconds offset = {})
{
    using namespace std::chrono;
    return Instant{sys_days{year{2026} / 3 / 14} + hours{9} + minutes{26} + seconds{53} +
                   milliseconds{589} + offset};
}

} // namespace sayvelo::test
