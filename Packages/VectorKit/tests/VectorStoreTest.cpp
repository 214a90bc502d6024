// The vector table on a real database file.
#include <VectorKit/VectorMath.hpp>
#include <VectorKit/VectorStore.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ThreadPool.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include <TestSupport/TempDir.hpp>
#include <TestSupport/ThrownBy.hpp>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>

namespace sayvelo {
namespace {

/// How the store under test answers: always from the table, or from its copy once loaded.
enum class Answers { FromTheTable, FromACopy };

class VectorStoreTest : public testing::TestWithParam<Answers> {
protected:
    explicit VectorStoreTest(Answers answers = GetParam())
        : m_database(m_dir.file("tolvane.sqlite")),
          m_store(m_database, "note_embeddings", m_clock,
                  answers == Answers::FromACopy ? &m_loader : nullptr)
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
    // Outlives the store, whose destructor leaves no load behind that uses the database.
    ThreadPool m_loader{1};
    Database m_database;
    VectorStore m_store;
};

TEST_P(VectorStoreTest, EmptyTable)
{
    EXPECT_EQ(m_store.count(), 0);
    EXPECT_TRUE(m_store.search({1, 0}, 5, 0.0f).empty());
    m_store.ensureSchema(300);
    EXPECT_EQ(m_store.count(), 0);
}

TEST_P(VectorStoreTest, DimensionChangeWipesTheTable)
{
    m_store.upsert("a", Vector(512, 0.5f));
    m_store.upsert("b", Vector(512, 0.25f));
    m_store.ensureSchema(512);
    EXPECT_EQ(m_store.count(), 2);
    m_store.ensureSchema(300);
    EXPECT_EQ(m_store.count(), 0);
}

TEST_P(VectorStoreTest, UpsertReplacesInPlace)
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

TEST_P(VectorStoreTest, SearchRanksFiltersAndSkipsBrokenRows)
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

TEST_P(VectorStoreTest, UpsertStampsTheInjectedClock)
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
TEST_P(VectorStoreTest, DatabaseFailuresArePersistenceErrors)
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

INSTANTIATE_TEST_SUITE_P(Answers, VectorStoreTest,
                         testing::Values(Answers::FromTheTable, Answers::FromACopy),
                         [](const testing::TestParamInfo<Answers> &info) {
                             return info.param == Answers::FromTheTable ? "FromTheTable"
                                                                        : "FromACopy";
                         });

// What a search must give: every row read from the table in scan order, scored by
// `VectorMath::cosine`, stable-sorted. Reads through `db`, outside the store.
std::vector<VectorStore::Neighbour> storedScan(SQLite::Database &db, const Vector &query, int k,
                                               float minimumScore)
{
    std::vector<VectorStore::Neighbour> kept;
    SQLite::Statement scan(db, "SELECT id, vector FROM note_embeddings");
    while (scan.executeStep()) {
        const auto column = scan.getColumn(1);
        const auto vector =
            VectorMath::decode(std::string_view(static_cast<const char *>(column.getBlob()),
                                                static_cast<std::size_t>(column.getBytes())));
        if (!vector) {
            continue;
        }
        const float score = VectorMath::cosine(query, *vector);
        if (score >= minimumScore) {
            kept.push_back({scan.getColumn(0).getString(), score});
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto &a, const auto &b) { return a.score > b.score; });
    kept.resize(std::min(kept.size(), static_cast<std::size_t>(std::max(k, 0))));
    return kept;
}

/// Holds a load inside its read transaction, once it has read the table, until `open()`.
class LoadGate {
public:
    explicit LoadGate(VectorStore &store) : m_store(store)
    {
        m_store.afterLoadReadsForTesting([this] {
            m_reached.set_value();
            // A deadline, so a search that waited for the load fails the test instead of
            // hanging it.
            m_heldTooLong = m_open.wait_for(std::chrono::seconds(60)) != std::future_status::ready;
        });
    }
    ~LoadGate()
    {
        open();
        m_store.awaitLoadsForTesting();
        m_store.afterLoadReadsForTesting({});
    }
    LoadGate(const LoadGate &) = delete;
    LoadGate &operator=(const LoadGate &) = delete;

    /// Waits until a load is held at the gate.
    bool awaitLoad()
    {
        return m_reached.get_future().wait_for(std::chrono::seconds(60)) ==
               std::future_status::ready;
    }
    void open()
    {
        if (!m_opened) {
            m_opened = true;
            m_release.set_value();
        }
    }
    bool heldTooLong() const { return m_heldTooLong; }

private:
    VectorStore &m_store;
    std::promise<void> m_reached;
    std::promise<void> m_release;
    std::shared_future<void> m_open = m_release.get_future().share();
    bool m_opened = false;
    bool m_heldTooLong = false;
};

// The store searches an in-memory copy of the table; these tests hold it against a scan of the
// table itself while the store, another store and another connection write the table.
class VectorStoreCopyTest : public VectorStoreTest {
protected:
    static constexpr int kDimension = 64;

    VectorStoreCopyTest()
        : VectorStoreTest(Answers::FromACopy),
          m_other(m_dir.file("tolvane.sqlite").string(), SQLite::OPEN_READWRITE, 5000)
    {
        m_store.ensureSchema(kDimension);
        m_store.awaitLoadsForTesting();
    }

    Vector randomVector(int dimension = kDimension)
    {
        std::normal_distribution<float> normal;
        Vector v(static_cast<std::size_t>(dimension));
        for (auto &x : v) {
            x = normal(m_random);
        }
        return v;
    }

    /// Writes a row through the other connection, with `rowid` when given.
    void foreignPut(const std::string &id, const Vector &vector, std::int64_t rowid = 0)
    {
        const std::string blob = VectorMath::encode(vector);
        SQLite::Statement insert(
            m_other, rowid > 0 ? "INSERT OR REPLACE INTO note_embeddings (rowid, id, dim, vector, "
                                 "updated_at) VALUES (?5, ?1, ?2, ?3, ?4)"
                               : "INSERT OR REPLACE INTO note_embeddings (id, dim, vector, "
                                 "updated_at) VALUES (?1, ?2, ?3, ?4)");
        insert.bind(1, id);
        insert.bind(2, static_cast<std::int64_t>(vector.size()));
        insert.bind(3, blob.data(), static_cast<int>(blob.size()));
        insert.bind(4, "2024-01-01 00:00:00.000");
        if (rowid > 0) {
            insert.bind(5, rowid);
        }
        insert.exec();
    }

    /// The store's answers equal the table scan's for queries that hit ties, miss everything,
    /// have another length or none, at a full ranking and at the search sheet's sizes: first as
    /// the store answers straight after the step, then once the load that asked for is done.
    void expectSameAsStoredScan(const std::string &step)
    {
        expectSameAnswers(step + " (before any load)");
        m_store.awaitLoadsForTesting();
        expectSameAnswers(step + " (after the load)");
    }

    void expectSameAnswers(const std::string &step)
    {
        const std::vector<Vector> queries = {m_tied, randomVector(), randomVector(), {1, 2, 3}, {}};
        const struct {
            int k;
            float minimumScore;
        } sizes[] = {{1000000, -2.0f}, {16, 0.0f}, {16, 0.3f}, {3, 0.99f}};
        for (std::size_t q = 0; q < queries.size(); ++q) {
            for (const auto &size : sizes) {
                ASSERT_EQ(m_store.search(queries[q], size.k, size.minimumScore),
                          storedScan(m_other, queries[q], size.k, size.minimumScore))
                    << step << ": query " << q << ", k " << size.k << ", minimum "
                    << size.minimumScore;
            }
        }
    }

    SQLite::Database m_other;
    std::mt19937 m_random{7};
    Vector m_tied = randomVector();
};

TEST_F(VectorStoreCopyTest, RanksAsTheStoredScanThroughOwnAndForeignWrites)
{
    // Rows inserted later with lower rowids scan first: ties must follow the rowid.
    SQLite::Transaction fill(m_other);
    for (int i = 0; i < 3000; ++i) {
        foreignPut("n" + std::to_string(i), i % 100 == 0 ? m_tied : randomVector(), 10000 + i);
    }
    for (int i = 0; i < 5; ++i) {
        foreignPut("low" + std::to_string(i), m_tied, 100 - i);
    }
    fill.commit();
    rawInsert("seven-bytes", std::string(7, '\x01'));

    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"the first search reads what another connection wrote", [] {}},
        {"the store's own upserts, new and replacing",
         [&] {
             for (int i = 0; i < 50; ++i) {
                 m_store.upsert("own" + std::to_string(i), i % 10 == 0 ? m_tied : randomVector());
                 m_store.upsert("n" + std::to_string(i * 7), randomVector());
             }
             m_store.upsert("n1", m_tied);
             m_store.upsert("short", {1, 2, 3});
             m_store.upsert("n2", {0.5f, 0.5f, 0.5f});
             m_store.upsert("empty", {});
         }},
        {"the store's own removes",
         [&] {
             for (const char *id : {"n100", "n1", "own3", "short", "never-stored", "empty"}) {
                 m_store.remove(id);
             }
         }},
        {"another connection updates in place, deletes and inserts below",
         [&] {
             m_other.exec("UPDATE note_embeddings SET vector = (SELECT vector FROM note_embeddings "
                          "WHERE id = 'n0') WHERE id IN ('n5', 'n6')");
             m_other.exec("DELETE FROM note_embeddings WHERE id IN ('n200', 'low2')");
             foreignPut("lowest", m_tied, 1);
             foreignPut("n300", randomVector());
         }},
        {"a store over another database on the same file",
         [&] {
             Database second(m_dir.file("tolvane.sqlite"));
             VectorStore store(second, "note_embeddings", m_clock);
             store.upsert("second", m_tied);
             store.upsert("n400", randomVector());
             store.remove("n401");
         }},
        {"the store's writes after that",
         [&] {
             m_store.upsert("after-second", m_tied);
             m_store.remove("n402");
         }},
        {"another connection empties and refills the table",
         [&] {
             SQLite::Transaction refill(m_other);
             m_other.exec("DELETE FROM note_embeddings");
             for (int i = 0; i < 500; ++i) {
                 foreignPut("r" + std::to_string(i), i % 50 == 0 ? m_tied : randomVector());
             }
             refill.commit();
         }},
        {"the table is made again without its counter",
         [&] {
             m_other.exec("DROP TABLE note_embeddings");
             m_other.exec("CREATE TABLE note_embeddings (id TEXT PRIMARY KEY, dim INTEGER NOT "
                          "NULL, vector BLOB NOT NULL, updated_at DATETIME NOT NULL)");
             foreignPut("bare", m_tied);
         }},
        {"and written again with nothing counting",
         [&] {
             foreignPut("uncounted", m_tied);
             m_store.upsert("own-uncounted", m_tied);
         }},
        {"preparing the table again brings the counter back",
         [&] {
             m_store.ensureSchema(kDimension);
             foreignPut("counted", m_tied);
             m_store.upsert("own-counted", randomVector());
         }},
        {"a new dimension empties the table", [&] {
             m_store.ensureSchema(32);
             m_store.upsert("thirty-two", randomVector(32));
             foreignPut("sixty-four", m_tied);
         }}};
    for (const auto &[step, write] : steps) {
        write();
        expectSameAsStoredScan(step);
    }
}

// Searches load the table again after every foreign write while the store writes from another
// thread: whatever interleaving happens, no write is lost once both writers are done.
TEST_F(VectorStoreCopyTest, WritesThatRaceALoadAreNotLost)
{
    SQLite::Transaction fill(m_other);
    for (int i = 0; i < 2000; ++i) {
        foreignPut("n" + std::to_string(i), randomVector());
    }
    fill.commit();
    (void)m_store.search(m_tied, 1, 0.0f);
    std::vector<Vector> ownVectors;
    std::vector<Vector> foreignVectors;
    for (int i = 0; i < 300; ++i) {
        ownVectors.push_back(randomVector());
        foreignVectors.push_back(randomVector());
    }
    std::atomic<int> running = 2;
    std::jthread own([&] {
        for (int i = 0; i < 300; ++i) {
            m_store.upsert("n" + std::to_string(i * 3), ownVectors[static_cast<std::size_t>(i)]);
            m_store.upsert("own" + std::to_string(i), ownVectors[static_cast<std::size_t>(i)]);
            m_store.remove("n" + std::to_string(i * 3 + 1));
        }
        --running;
    });
    std::jthread foreign([&] {
        SQLite::Database connection(m_dir.file("tolvane.sqlite").string(), SQLite::OPEN_READWRITE,
                                    5000);
        for (int i = 0; i < 300; ++i) {
            const std::string blob =
                VectorMath::encode(foreignVectors[static_cast<std::size_t>(i)]);
            SQLite::Statement put(connection,
                                  "INSERT OR REPLACE INTO note_embeddings VALUES (?, ?, ?, ?)");
            put.bind(1, "f" + std::to_string(i % 100));
            put.bind(2, kDimension);
            put.bind(3, blob.data(), static_cast<int>(blob.size()));
            put.bind(4, "2024-01-01 00:00:00.000");
            put.exec();
        }
        --running;
    });
    int searches = 0;
    while (running > 0) {
        (void)m_store.search(m_tied, 16, 0.0f);
        ++searches;
    }
    own.join();
    foreign.join();
    EXPECT_GT(searches, 0);
    expectSameAsStoredScan("after the race");
}

// The store's own writes that commit while a load reads the table are taken over when the load
// ends, so the next searches need not read the table again; so many that queuing them would
// hold too much memory make the load give way to the next one, and no write is lost either way.
TEST_F(VectorStoreCopyTest, OwnWritesDuringALoadAreTakenOverOrTheLoadGivesWay)
{
    SQLite::Transaction fill(m_other);
    for (int i = 0; i < 500; ++i) {
        foreignPut("n" + std::to_string(i), randomVector());
    }
    fill.commit();
    const struct {
        const char *name;
        int writes;
        int loadsTaken;
    } cases[] = {{"a few writes", 3, 1}, {"more writes than a load queues", 5000, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        foreignPut("n0", randomVector()); // the copy is behind again
        const int loadsBefore = m_store.loadsForTesting();
        m_store.afterLoadReadsForTesting([&] {
            m_store.upsert("during", m_tied);
            m_store.upsert("n2", m_tied);
            m_store.remove("n1");
            for (int i = 3; i < c.writes; ++i) {
                m_store.upsert("many" + std::to_string(i % 50), randomVector());
            }
        });
        (void)m_store.search(m_tied, 1, 0.0f); // from the table; queues the load
        m_store.awaitLoadsForTesting();
        m_store.afterLoadReadsForTesting({});
        EXPECT_EQ(m_store.loadsForTesting(), loadsBefore + c.loadsTaken);
        std::vector<std::string> found;
        for (const auto &neighbour : m_store.search(m_tied, 3, 0.99f)) {
            found.push_back(neighbour.id);
        }
        EXPECT_EQ(found, (std::vector<std::string>{"n2", "during"}));
        expectSameAsStoredScan(c.name);
        const int scans = m_store.tableScansForTesting();
        expectSameAnswers("once in step again");
        EXPECT_EQ(m_store.tableScansForTesting(), scans) << "the copy answers";
    }
}

// The first search after opening, and the first after a write from another connection, are
// answered from the table while the load they need is under way: none waits for it, and each
// answers as a scan of the table. Once the load is done the copy answers.
TEST_F(VectorStoreCopyTest, NoSearchWaitsForALoad)
{
    SQLite::Transaction fill(m_other);
    for (int i = 0; i < 3000; ++i) {
        foreignPut("n" + std::to_string(i), i % 100 == 0 ? m_tied : randomVector());
    }
    fill.commit();

    struct Started {
        std::unique_ptr<VectorStore> store;
        std::unique_ptr<LoadGate> gate;
    };
    const auto open = [&] {
        return std::make_unique<VectorStore>(m_database, "note_embeddings", m_clock, &m_loader);
    };
    const std::vector<std::pair<std::string, std::function<Started()>>> starts = {
        {"a store opened on the file",
         [&] {
             // The loader's one worker is busy until the gate is in place, so the load the new
             // store queues cannot pass before it.
             std::promise<void> gateReady;
             m_loader.post([ready = gateReady.get_future().share()] { ready.wait(); });
             Started started{open(), nullptr};
             started.gate = std::make_unique<LoadGate>(*started.store);
             gateReady.set_value();
             return started;
         }},
        {"a write from another connection",
         [&] {
             Started started{open(), nullptr};
             started.store->awaitLoadsForTesting();
             EXPECT_EQ(started.store->loadsForTesting(), 1);
             foreignPut("n7", m_tied);
             started.gate = std::make_unique<LoadGate>(*started.store);
             // The first search after the write finds the copy behind and asks for the load.
             EXPECT_EQ(started.store->search(m_tied, 16, 0.3f),
                       storedScan(m_other, m_tied, 16, 0.3f));
             return started;
         }},
    };
    for (const auto &[name, start] : starts) {
        SCOPED_TRACE(name);
        auto [store, gate] = start();
        ASSERT_TRUE(gate->awaitLoad());
        const int loadsBefore = store->loadsForTesting();
        for (const Vector &query : {m_tied, randomVector()}) {
            EXPECT_EQ(store->search(query, 16, 0.3f), storedScan(m_other, query, 16, 0.3f));
            EXPECT_EQ(store->search(query, 1000000, -2.0f),
                      storedScan(m_other, query, 1000000, -2.0f));
        }
        EXPECT_EQ(store->loadsForTesting(), loadsBefore) << "the load is still held";
        gate->open();
        store->awaitLoadsForTesting();
        EXPECT_FALSE(gate->heldTooLong()) << "a search waited for the load";
        gate.reset();
        EXPECT_EQ(store->loadsForTesting(), loadsBefore + 1);
        const int scans = store->tableScansForTesting();
        EXPECT_EQ(store->search(m_tied, 16, 0.3f), storedScan(m_other, m_tied, 16, 0.3f));
        EXPECT_EQ(store->tableScansForTesting(), scans) << "the copy answers";
    }
}

// A store that goes away before its load has begun, or while it runs, leaves nothing behind
// that still uses the database: the database goes right after the store.
TEST(VectorStore, AStoreGoneBeforeOrDuringItsLoadLeavesNoLoadBehind)
{
    test::TempDir dir;
    ManualClock clock;
    ThreadPool loader(1);
    {
        Database database(dir.file("tolvane.sqlite"));
        VectorStore store(database, "note_embeddings", clock);
        store.ensureSchema(2);
        for (int i = 0; i < 100; ++i) {
            store.upsert("n" + std::to_string(i), {1, static_cast<float>(i)});
        }
    }
    // Before: the loader's worker is busy until both store and database are gone.
    {
        std::promise<void> gone;
        loader.post([done = gone.get_future().share()] { done.wait(); });
        {
            Database database(dir.file("tolvane.sqlite"));
            VectorStore store(database, "note_embeddings", clock, &loader);
        }
        gone.set_value();
    }
    // During: the store goes on another thread while the load is held inside its read.
    {
        // The worker waits until the hook is in place, or the load could pass it first.
        std::promise<void> hooked;
        loader.post([done = hooked.get_future().share()] { done.wait(); });
        auto database = std::make_unique<Database>(dir.file("tolvane.sqlite"));
        auto store = std::make_unique<VectorStore>(*database, "note_embeddings", clock, &loader);
        std::promise<void> reached;
        std::promise<void> release;
        std::atomic<bool> released = false;
        store->afterLoadReadsForTesting([&, open = release.get_future().share()] {
            reached.set_value();
            open.wait();
            released = true;
        });
        hooked.set_value();
        ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(60)),
                  std::future_status::ready);
        std::jthread destroyer([&] {
            store.reset();
            EXPECT_TRUE(released) << "the store went while its load still read the database";
            database.reset();
        });
        release.set_value();
    }
    // The loader runs what is left; nothing of it may touch what is gone.
    std::promise<void> drained;
    loader.post([&] { drained.set_value(); });
    drained.get_future().wait();
}

// A write whose commit fails (here a deferred foreign key that another program's trigger
// breaks) must not stay in the copy, though the copy took it over before the commit.
TEST_F(VectorStoreCopyTest, AWriteThatFailsToCommitLeavesTheCopyAsTheTable)
{
    m_other.exec("CREATE TABLE guard_parent (id INTEGER PRIMARY KEY)");
    m_other.exec("CREATE TABLE guard (ref INTEGER REFERENCES guard_parent (id) DEFERRABLE "
                 "INITIALLY DEFERRED)");
    m_other.exec("CREATE TRIGGER guard_doomed AFTER INSERT ON note_embeddings "
                 "WHEN NEW.id = 'doomed' BEGIN INSERT INTO guard VALUES (1); END");
    m_store.upsert("kept", randomVector());
    m_store.awaitLoadsForTesting();
    const auto error = test::thrownBy<PersistenceError>([&] { m_store.upsert("doomed", m_tied); });
    EXPECT_EQ(error.kind(), PersistenceError::Kind::WriteFailed);
    expectSameAsStoredScan("after a failed commit");
}

// The in-memory database has one connection for reads and writes; the copy must neither
// deadlock on it nor miss a write made on it behind the store's back.
TEST(VectorStore, CopyFollowsTheInMemoryDatabase)
{
    ThreadPool loader(1);
    auto database = Database::inMemory();
    ManualClock clock;
    VectorStore store(*database, "note_embeddings", clock, &loader);
    store.ensureSchema(2);
    store.upsert("a", {1, 0});
    store.upsert("b", {1, 1});
    EXPECT_EQ(store.search({1, 0}, 5, 0.0f),
              (std::vector<VectorStore::Neighbour>{{"a", 1.0f},
                                                   {"b", VectorMath::cosine({1, 0}, {1, 1})}}));
    database->writer().write([](SQLite::Database &db) {
        db.exec("UPDATE note_embeddings SET vector = X'0000803F00000000' WHERE id = 'b'");
    });
    store.remove("a");
    EXPECT_EQ(store.search({1, 0}, 5, 0.0f), (std::vector<VectorStore::Neighbour>{{"b", 1.0f}}));
    store.awaitLoadsForTesting();
    const int scans = store.tableScansForTesting();
    EXPECT_EQ(store.search({1, 0}, 5, 0.0f), (std::vector<VectorStore::Neighbour>{{"b", 1.0f}}));
    EXPECT_EQ(store.tableScansForTesting(), scans) << "the copy answers";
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
