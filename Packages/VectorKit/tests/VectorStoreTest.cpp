// The vector table on a real database file.
#include <VectorKit/VectorMath.hpp>
#include <VectorKit/VectorStore.hpp>

#include <Core/ManualClock.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include <TestSupport/TempDir.hpp>
#include <TestSupport/ThrownBy.hpp>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <functional>

namespace sayvelo {
namespace {

class VectorStoreTest : public testing::Test {
protected:
    VectorStoreTest()
        : m_database(m_dir.file("tolvane.sqlite")), m_store(m_database, "note_embeddings", m_clock)
    {
        m_store.ensureSchema(2);
    }

    void rawInsert(const std::string &id, const std::string &blob)
    {
        m_database.writer().write([&](SQLite::Database &db) {
            SQLite::Statement insert(db,
                                     "INSERT INTO note_embeddings VALUES (?, 0, ?, '2024-01-01')");
            insert.bind(1, id);
            insert.bind(2, blob.data(), static_cast<int>(blob.size()));
            insert.exec();
        });
    }

    test::TempDir m_dir;
    ManualClock m_clock;
    Database m_database;
    VectorStore m_store;
};

TEST_F(VectorStoreTest, EmptyTable)
{
    EXPECT_EQ(m_store.count(), 0);
    EXPECT_TRUE(m_store.search({1, 0}, 5, 0.0f).empty());
    m_store.ensureSchema(300);
    EXPECT_EQ(m_store.count(), 0);
}

TEST_F(VectorStoreTest, DimensionChangeWipesTheTable)
{
    m_store.upsert("a", Vector(512, 0.5f));
    m_store.upsert("b", Vector(512, 0.25f));
    m_store.ensureSchema(512);
    EXPECT_EQ(m_store.count(), 2);
    m_store.ensureSchema(300);
    EXPECT_EQ(m_store.count(), 0);
}

TEST_F(VectorStoreTest, UpsertReplacesInPlace)
{
    m_store.upsert("a", {1, 0});
    const auto rowid = [&] {
        return m_database.writer().read([](SQLite::Database &db) {
            return db.execAndGet("SELECT rowid FROM note_embeddings WHERE id = 'a'").getInt64();
        });
    };
    const auto before = rowid();
    m_store.upsert("a", {0, 1});
    EXPECT_EQ(m_store.count(), 1);
    EXPECT_EQ(rowid(), before);
    EXPECT_EQ(m_store.search({0, 1}, 5, 0.9f), (std::vector<VectorStore::Neighbour>{{"a", 1.0f}}));
    m_store.remove("a");
    m_store.remove("never-stored");
    EXPECT_EQ(m_store.count(), 0);
}

TEST_F(VectorStoreTest, SearchRanksFiltersAndSkipsBrokenRows)
{
    m_store.upsert("exact", {1, 0});
    m_store.upsert("tie-first", {1, 1});
    m_store.upsert("tie-second", {2, 2});
    m_store.upsert("opposite", {-1, 0});
    m_store.upsert("other-length", {1, 0, 0});
    rawInsert("seven-bytes", std::string(7, '\x01'));

    const auto all = m_store.search({1, 0}, 10, -1.0f);
    ASSERT_EQ(all.size(), 5u) << "the 7-byte row is skipped";
    EXPECT_EQ(all[0].id, "exact");
    EXPECT_EQ(all[1].id, "tie-first") << "equal scores keep scan order";
    EXPECT_EQ(all[2].id, "tie-second");
    EXPECT_EQ(all[3], (VectorStore::Neighbour{"other-length", 0.0f}));
    EXPECT_EQ(all[4], (VectorStore::Neighbour{"opposite", -1.0f}));

    const auto strong = m_store.search({1, 0}, 10, 0.3f);
    ASSERT_EQ(strong.size(), 3u) << "another length scores 0 and misses the threshold";
    EXPECT_EQ(m_store.search({1, 0}, 1, 0.3f).size(), 1u);
    EXPECT_TRUE(m_store.search({1, 0}, 0, 0.0f).empty());
}

TEST_F(VectorStoreTest, UpsertStampsTheInjectedClock)
{
    m_clock.advance(std::chrono::hours(24 * 365));
    m_store.upsert("a", {1, 0});
    const auto stamp = m_database.writer().read([](SQLite::Database &db) {
        return db.execAndGet("SELECT updated_at FROM note_embeddings").getString();
    });
    EXPECT_EQ(stamp, DateCodec::format(m_clock.now()));
}

// A table that no longer has the store's columns, as a damaged or foreign file would: every
// operation fails with the stores' error type, reads as ReadFailed and writes as WriteFailed,
// never with the access layer's own exception.
TEST_F(VectorStoreTest, DatabaseFailuresArePersistenceErrors)
{
    m_database.writer().write([](SQLite::Database &db) {
        db.exec("DROP TABLE note_embeddings");
        db.exec("CREATE TABLE note_embeddings (other TEXT)");
    });
    const struct {
        const char *operation;
        std::function<void()> run;
        PersistenceError::Kind kind;
    } cases[] = {
        {"ensureSchema", [&] { m_store.ensureSchema(2); }, PersistenceError::Kind::WriteFailed},
        {"upsert",
         [&] {
             m_store.upsert("a", {1, 0});
         },
         PersistenceError::Kind::WriteFailed},
        {"remove", [&] { m_store.remove("a"); }, PersistenceError::Kind::WriteFailed},
        {"search",
         [&] {
             (void)m_store.search({1, 0}, 5, 0.0f);
         },
         PersistenceError::Kind::ReadFailed},
    };
    for (const auto &c : cases) {
        const auto error = test::thrownBy<PersistenceError>(c.run);
        EXPECT_EQ(error.kind(), c.kind) << c.operation;
        EXPECT_NE(error.text().find("column"), std::string::npos)
            << c.operation << ": " << error.text();
    }
    // The count statement names no column, so a missing table shows its read failure.
    m_database.writer().write([](SQLite::Database &db) { db.exec("DROP TABLE note_embeddings"); });
    EXPECT_EQ(test::thrownBy<PersistenceError>([&] { (void)m_store.count(); }).kind(),
              PersistenceError::Kind::ReadFailed);
}

TEST(VectorStore, RefusesATableNameThatIsNoIdentifier)
{
    test::TempDir dir;
    Database database(dir.file("tolvane.sqlite"));
    ManualClock clock;
    for (const char *name : {"", "1abc", "notes; DROP TABLE notes", "a-b", "x y"}) {
        EXPECT_THROW(VectorStore(database, name, clock), std::invalid_argument) << name;
    }
    EXPECT_NO_THROW(VectorStore(database, "note_embeddings_2", clock));
}

} // namespace
} // namespace sayvelo
