// The vector table, its change counter and the in-memory copy that searches read.
#include "VectorKit/VectorStore.hpp"

#include "VectorIndex.hpp"
#include "VectorKit/VectorMath.hpp"

#include <Core/Mutex.hpp>
#include <Core/ThreadPool.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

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

/// Where the table stands: the database's schema version (dropping and making again the table or
/// its counter changes it) and the count of row changes the triggers have made. Within one
/// schema version, the table changed exactly when the count did.
struct Revision {
    std::int64_t schema = 0;
    std::int64_t changes = 0;
    friend bool operator==(const Revision &, const Revision &) = default;
};

std::string counterTable(const std::string &table)
{
    return table + "_revision";
}

/// The triggers that count the table's row changes, by event and name suffix.
constexpr std::pair<const char *, const char *> kCountedEvents[] = {
    {"INSERT", "insert"}, {"UPDATE", "update"}, {"DELETE", "delete"}};

std::string triggerName(const std::string &table, const char *suffix)
{
    return counterTable(table) + "_after_" + suffix;
}

/// False when a trigger is missing, as after other software dropped the table and made it again:
/// the counter then misses changes, and only the table itself can be trusted.
bool everyChangeCounts(SQLite::Database &db, const std::string &table)
{
    SQLite::Statement statement(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' "
                                    "AND tbl_name = ? AND name IN (?, ?, ?)");
    statement.bind(1, table);
    int index = 2;
    for (const auto &[event, suffix] : kCountedEvents) {
        statement.bind(index++, triggerName(table, suffix));
    }
    return statement.executeStep() && statement.getColumn(0).getInt64() ==
                                          static_cast<std::int64_t>(std::size(kCountedEvents));
}

/// The table's revision as `db` sees it; none when it has no counter.
std::optional<Revision> readRevision(SQLite::Database &db, const std::string &table)
{
    try {
        auto &statement = DatabaseWriter::cachedStatement(
            db, "SELECT (SELECT revision FROM " + counterTable(table) +
                    "), (SELECT schema_version FROM pragma_schema_version())");
        if (!statement.executeStep() || statement.getColumn(0).isNull()) {
            return std::nullopt;
        }
        return Revision{statement.getColumn(1).getInt64(), statement.getColumn(0).getInt64()};
    } catch (const SQLite::Exception &) {
        return std::nullopt; // no counter table: made by an older store, or never prepared
    }
}

/// The most writes of this store a load queues while it reads the table.
constexpr std::size_t kMostWritesDuringLoad = 4096;

/// How many rows a load reads before it looks whether a search scans the table: a fraction of
/// a millisecond's work at 300 dimensions.
constexpr std::size_t kRowsBetweenYields = 64;

/// One write of this store, as the copy takes it over.
struct Change {
    enum class Kind { Put, Erase, Clear, Nothing };
    Kind kind = Kind::Nothing;
    /// The revision just before and just after the write, inside its transaction.
    std::optional<Revision> before;
    std::optional<Revision> after;
    std::int64_t rowid = 0;
    std::string id;
    Vector vector;
};

} // namespace

struct VectorStore::Copy : std::enable_shared_from_this<Copy> {
    Copy(DatabaseWriter &writer, std::string table, ThreadPool *loader)
        : writer(writer), table(std::move(table)), loader(loader)
    {
    }

    DatabaseWriter &writer;
    const std::string table;
    /// Where loads run; none keeps no copy.
    ThreadPool *const loader;

    Mutex mutex;
    VectorIndex index SAYVELO_GUARDED_BY(mutex);
    /// The revision of the table `index` holds; none while it holds nothing to go by.
    std::optional<Revision> revision SAYVELO_GUARDED_BY(mutex);
    /// A load is queued on the loader or running; searches ask for no other meanwhile.
    bool loadQueued SAYVELO_GUARDED_BY(mutex) = false;
    /// A load is using the database; the store's destructor waits for it to let go.
    bool loadRunning SAYVELO_GUARDED_BY(mutex) = false;
    std::condition_variable_any loadEnded;
    /// The store is gone: a load that has not begun does nothing.
    bool closed SAYVELO_GUARDED_BY(mutex) = false;
    /// Read by a running load at every row, so the store's destructor stops it soon.
    std::atomic<bool> stopping = false;
    /// While a load reads the table, this store's writes queue here and are replayed after it.
    bool reading SAYVELO_GUARDED_BY(mutex) = false;
    /// A write queued during the load was rolled back, or too many came, so the queue cannot be
    /// replayed and what the load read is not taken.
    bool loadSpoilt SAYVELO_GUARDED_BY(mutex) = false;
    std::vector<Change> writesDuringLoad SAYVELO_GUARDED_BY(mutex);
    /// The schema version at which a load found a trigger missing: loading again is no use until
    /// the schema changes (as `ensureSchema` changes it when it makes the triggers again).
    std::optional<std::int64_t> uncountedSchema SAYVELO_GUARDED_BY(mutex);
    int loads SAYVELO_GUARDED_BY(mutex) = 0;
    int tableScans SAYVELO_GUARDED_BY(mutex) = 0;
    /// Searches scanning the table now. A load gives way to them: it reads the same pages, and
    /// beside it on a busy machine a search would be slower than the scan without a copy.
    std::atomic<int> scansInFlight = 0;
    std::condition_variable_any scansEnded;
    /// A lock of its own, so a hook may write through the store.
    Mutex hookMutex;
    UniqueFunction<void()> afterLoadReads SAYVELO_GUARDED_BY(hookMutex);

    /// True when `index` is the table at `current` or later (later only by this store's writes
    /// that are about to commit).
    bool serves(const Revision &current) const SAYVELO_REQUIRES(mutex)
    {
        return revision && revision->schema == current.schema &&
               current.changes <= revision->changes;
    }

    void forget() SAYVELO_REQUIRES(mutex)
    {
        index.clear();
        revision.reset();
    }

    void record(Change change)
    {
        MutexLock lock(mutex);
        if (!loader) {
            return;
        }
        if (!reading) {
            apply(change);
        } else if (writesDuringLoad.size() < kMostWritesDuringLoad) {
            writesDuringLoad.push_back(std::move(change));
        } else {
            // Each queued write holds its vector: a long load beside a busy writer (the
            // start-up re-indexing) must not hold them all. The next search asks again.
            loadSpoilt = true;
            writesDuringLoad.clear();
        }
    }

    /// A recorded write did not commit after all.
    void spoil()
    {
        MutexLock lock(mutex);
        forget();
        loadSpoilt = reading;
    }

    void apply(const Change &change) SAYVELO_REQUIRES(mutex)
    {
        if (change.kind == Change::Kind::Clear && change.after) {
            index.clear();
            revision = change.after;
            return;
        }
        // Anything but the revision this write started from means another writer came between.
        if (!revision || !change.before || !change.after || *revision != *change.before) {
            forget();
            return;
        }
        switch (change.kind) {
        case Change::Kind::Put:
            index.put(change.rowid, change.id, change.vector);
            break;
        case Change::Kind::Erase:
            index.erase(change.rowid);
            break;
        case Change::Kind::Clear:
        case Change::Kind::Nothing:
            break;
        }
        revision = change.after;
    }

    /// Marks a search that scans the table, from when the copy counts it in to its destruction.
    class TableScan {
    public:
        explicit TableScan(Copy &copy) : m_copy(copy) {}
        ~TableScan()
        {
            if (!m_begun) {
                return;
            }
            {
                MutexLock lock(m_copy.mutex);
                --m_copy.scansInFlight;
            }
            m_copy.scansEnded.notify_all();
        }
        TableScan(const TableScan &) = delete;
        TableScan &operator=(const TableScan &) = delete;

        /// Called by the copy, once it has counted the scan in.
        void begun() { m_begun = true; }

    private:
        Copy &m_copy;
        bool m_begun = false;
    };

    /// The search over `index` when it serves `current`. Otherwise none, and `scan` is counted in
    /// before a load is queued (unless one is queued or running), so the load gives way to it
    /// from its first row.
    std::optional<std::vector<Neighbour>> search(const Revision *current, const Vector &query,
                                                 int k, float minimumScore, TableScan &scan)
    {
        MutexLock lock(mutex);
        if (current && serves(*current)) {
            return index.search(query, k, minimumScore);
        }
        ++tableScans;
        ++scansInFlight;
        scan.begun();
        if (current && loader && !loadQueued && !closed && uncountedSchema != current->schema) {
            loadQueued = true;
            queueLoad();
        }
        return std::nullopt;
    }

    /// Called by a load between rows: waits while searches scan the table. False when the
    /// store is going or what the load reads can no longer be used, and the load is to stop.
    bool giveWayToScans()
    {
        MutexLock lock(mutex);
        if (scansInFlight.load(std::memory_order_relaxed) > 0) {
            scansEnded.wait(lock, [this] { return scansInFlight == 0 || stopping; });
        }
        // A load whose copy can no longer be used stops reading.
        return !stopping.load(std::memory_order_relaxed) && !loadSpoilt;
    }

    /// Runs `body(db, change)` in a write transaction between readings of the revision, and
    /// takes the change over before the commit, under the write lock, so writes arrive in the
    /// order they commit.
    template <typename Body> void write(Body &&body)
    {
        bool recorded = false;
        try {
            transaction(writer, Access::Write, [&](SQLite::Database &db) {
                Change change;
                change.before = readRevision(db, table);
                body(db, change);
                change.after = readRevision(db, table);
                record(std::move(change));
                recorded = true;
            });
        } catch (...) {
            if (recorded) {
                spoil(); // the commit failed: the table does not hold what the copy took over
            }
            throw;
        }
    }

    /// Posts one load to the loader; the caller has set `loadQueued`. Throws nothing.
    void queueLoad() SAYVELO_REQUIRES(mutex);

    /// The body of a queued load: reads the whole table and takes it as the copy, unless the
    /// copy already serves the table, the store is gone, or a write spoilt it.
    void load()
    {
        {
            MutexLock lock(mutex);
            if (closed) {
                loadQueued = false;
                loadEnded.notify_all();
                return;
            }
            loadRunning = true;
            reading = true;
            loadSpoilt = false;
            writesDuringLoad.clear();
        }
        VectorIndex fresh;
        std::optional<Revision> at;
        bool read = false;
        try {
            transaction(writer, Access::Read, [&](SQLite::Database &db) {
                at = readRevision(db, table);
                if (!at) {
                    return;
                }
                if (!everyChangeCounts(db, table)) {
                    MutexLock lock(mutex);
                    uncountedSchema = at->schema;
                    return;
                }
                {
                    MutexLock lock(mutex);
                    if (serves(*at)) {
                        return;
                    }
                    // The new vectors go where the old ones were: memory never holds both, and
                    // a search beside the load meets no returning of memory to the system.
                    fresh = std::exchange(index, VectorIndex());
                    fresh.clearKeepingMemory();
                    revision.reset();
                }
                if (!giveWayToScans()) {
                    return;
                }
                const auto rows = db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
                SQLite::Statement scan(db, "SELECT rowid, id, vector FROM " + table);
                Vector vector;
                bool reserved = false;
                for (std::size_t row = 0; scan.executeStep(); ++row) {
                    if (row % kRowsBetweenYields == 0 ? !giveWayToScans()
                                                      : stopping.load(std::memory_order_relaxed)) {
                        return;
                    }
                    const auto column = scan.getColumn(2);
                    const auto bytes =
                        std::string_view(static_cast<const char *>(column.getBlob()),
                                         static_cast<std::size_t>(column.getBytes()));
                    if (!VectorMath::decodeInto(bytes, vector)) {
                        continue;
                    }
                    if (!reserved) {
                        fresh.reserve(vector.size(), static_cast<std::size_t>(rows));
                        reserved = true;
                    }
                    fresh.put(scan.getColumn(0).getInt64(), scan.getColumn(1).getString(), vector);
                }
                fresh.releaseUnused();
                read = true;
                MutexLock hookLock(hookMutex);
                if (afterLoadReads) {
                    afterLoadReads();
                }
            });
        } catch (const std::exception &) {
            // Nothing a search relies on changed: it scans the table, and the next asks again.
            read = false;
        }
        MutexLock lock(mutex);
        reading = false;
        const auto writes = std::exchange(writesDuringLoad, {});
        if (read && !loadSpoilt && !closed) {
            index = std::move(fresh);
            revision = at;
            ++loads;
            for (const Change &change : writes) {
                // A write that committed before the load began reading is in what it read.
                if (change.after && change.after->schema == at->schema &&
                    change.after->changes <= at->changes) {
                    continue;
                }
                apply(change);
            }
        } else {
            // The copy stands as the load left it (as it was, or empty once the load took its
            // memory), with the writes made meanwhile as far as they follow on from it.
            for (const Change &change : writes) {
                apply(change);
            }
        }
        loadRunning = false;
        loadQueued = false;
        loadEnded.notify_all();
    }

    /// The store is going: no load begins, a running one stops, and this waits until none
    /// uses the database.
    void close()
    {
        MutexLock lock(mutex);
        closed = true;
        stopping = true;
        scansEnded.notify_all();
        loadEnded.wait(lock, [this]() SAYVELO_REQUIRES(mutex) { return !loadRunning; });
    }
};

void VectorStore::Copy::queueLoad()
{
    try {
        // The task shares the copy, so a load that runs after the store is gone finds it closed.
        loader->post([self = shared_from_this()] { self->load(); });
    } catch (const std::exception &) {
        // Searches go on scanning the table, and the next one asks again.
        loadQueued = false;
    }
}

namespace {

/// The search straight from the table: every row in scan order, scored as it is read, so only
/// identifiers and scores are held, never every blob at once.
std::vector<VectorStore::Neighbour> scanTable(SQLite::Database &db, const std::string &table,
                                              const Vector &query, int k, float minimumScore)
{
    // The query's norm and the row buffer are made once per scan, not once per row.
    const float queryNorm = VectorMath::norm(query);
    std::vector<VectorStore::Neighbour> kept;
    Vector stored;
    SQLite::Statement scan(db, "SELECT id, vector FROM " + table);
    while (scan.executeStep()) {
        const auto column = scan.getColumn(1);
        const auto bytes = std::string_view(static_cast<const char *>(column.getBlob()),
                                            static_cast<std::size_t>(column.getBytes()));
        if (!VectorMath::decodeInto(bytes, stored)) {
            continue;
        }
        const float score = VectorMath::cosine(query, queryNorm, stored);
        if (score >= minimumScore) {
            kept.push_back({scan.getColumn(0).getString(), score});
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto &a, const auto &b) { return a.score > b.score; });
    if (kept.size() > static_cast<std::size_t>(k)) {
        kept.resize(static_cast<std::size_t>(k));
    }
    return kept;
}

std::optional<std::int64_t> rowidOf(SQLite::Database &db, const std::string &table,
                                    const std::string &id)
{
    SQLite::Statement statement(db, "SELECT rowid FROM " + table + " WHERE id = ?");
    statement.bind(1, id);
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    return statement.getColumn(0).getInt64();
}

} // namespace

VectorStore::VectorStore(Database &database, std::string table, const AppClock &clock,
                         ThreadPool *loader)
    : m_database(database), m_table(std::move(table)), m_clock(clock)
{
    // The name is spliced into SQL text, so only a plain identifier may pass.
    if (!isPlainIdentifier(m_table)) {
        throw std::invalid_argument("vector table name is not a plain identifier: " + m_table);
    }
    m_copy = std::make_shared<Copy>(database.writer(), m_table, loader);
    if (loader) {
        MutexLock lock(m_copy->mutex);
        m_copy->loadQueued = true;
        m_copy->queueLoad();
    }
}

VectorStore::~VectorStore()
{
    m_copy->close();
}

void VectorStore::ensureSchema(int dimension)
{
    const std::string counter = counterTable(m_table);
    m_copy->write([&](SQLite::Database &db, Change &change) {
        db.exec(
            "CREATE TABLE IF NOT EXISTS " + m_table +
            " (\n    id TEXT PRIMARY KEY,\n    dim INTEGER NOT NULL,\n    vector BLOB NOT NULL,\n"
            "    updated_at DATETIME NOT NULL\n)");
        db.exec("CREATE INDEX IF NOT EXISTS idx_" + m_table + "_updated\n    ON " + m_table +
                " (updated_at)");
        // Every row written, by this store or anything else, counts one change, so a copy of
        // the table can tell whether it is still in step by reading one number.
        db.exec("CREATE TABLE IF NOT EXISTS " + counter + " (revision INTEGER NOT NULL)");
        db.exec("INSERT INTO " + counter + " (revision) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM " +
                counter + ")");
        for (const auto &[event, suffix] : kCountedEvents) {
            db.exec("CREATE TRIGGER IF NOT EXISTS " + triggerName(m_table, suffix) + " AFTER " +
                    event + " ON " + m_table + " BEGIN UPDATE " + counter +
                    " SET revision = revision + 1; END");
        }
        SQLite::Statement probe(db, "SELECT dim FROM " + m_table + " LIMIT 1");
        if (!probe.executeStep()) {
            // An empty table is known without a load: the copy is empty too.
            change.kind = Change::Kind::Clear;
        } else if (probe.getColumn(0).getInt64() != dimension) {
            probe.reset();
            db.exec("DELETE FROM " + m_table);
            change.kind = Change::Kind::Clear;
        }
    });
}

void VectorStore::upsert(const std::string &id, const Vector &vector)
{
    const std::string blob = VectorMath::encode(vector);
    const std::string now = DateCodec::format(m_clock.now());
    m_copy->write([&](SQLite::Database &db, Change &change) {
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
        if (const auto rowid = rowidOf(db, m_table, id)) {
            change.kind = Change::Kind::Put;
            change.rowid = *rowid;
            change.id = id;
            change.vector = vector;
        }
    });
}

void VectorStore::remove(const std::string &id)
{
    m_copy->write([&](SQLite::Database &db, Change &change) {
        if (const auto rowid = rowidOf(db, m_table, id)) {
            change.kind = Change::Kind::Erase;
            change.rowid = *rowid;
        }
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
    // One read transaction: the copy is taken only at the revision this search sees, and the
    // scan in its place reads that same state.
    return transaction(m_database.writer(), Access::Read, [&](SQLite::Database &db) {
        const auto current = readRevision(db, m_table);
        Copy::TableScan scanning(*m_copy);
        if (auto found =
                m_copy->search(current ? &*current : nullptr, query, k, minimumScore, scanning)) {
            return std::move(*found);
        }
        return scanTable(db, m_table, query, k, minimumScore);
    });
}

int VectorStore::loadsForTesting()
{
    MutexLock lock(m_copy->mutex);
    return m_copy->loads;
}

int VectorStore::tableScansForTesting()
{
    MutexLock lock(m_copy->mutex);
    return m_copy->tableScans;
}

void VectorStore::afterLoadReadsForTesting(UniqueFunction<void()> hook)
{
    MutexLock lock(m_copy->hookMutex);
    m_copy->afterLoadReads = std::move(hook);
}

void VectorStore::awaitLoadsForTesting()
{
    MutexLock lock(m_copy->mutex);
    m_copy->loadEnded.wait(
        lock, [this]() SAYVELO_REQUIRES(m_copy->mutex) { return !m_copy->loadQueued; });
}

} // namespace sayvelo
