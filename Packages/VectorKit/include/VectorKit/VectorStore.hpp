// One vector per identifier in a table of the application database, with nearest-neighbour
// search by cosine similarity.
#pragma once

#include "VectorKit/Embedder.hpp"

#include <Core/AppClock.hpp>
#include <Core/UniqueFunction.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sayvelo {

class Database;
class ThreadPool;

/// Keeps vectors in the table `table` (created here, not by the migrations) and answers queries
/// by scoring every stored vector. Given a `loader`, it keeps an in-memory copy of the table so
/// a keystroke's search does not read every row: the copy is loaded on the loader in the
/// background, once the store is made and again whenever a search finds the table changed by
/// anything but this store (another store, connection or process; triggers count every row
/// change in the table `<table>_revision`). This store's own writes change the copy as they
/// commit. A search never waits for a load: until the copy is in step with the table it scans
/// the table, as a store without a loader always does, and a load gives way while a search
/// scans, so no search is slower than that scan. Either way it scores and ranks exactly as the
/// scan. On the in-memory database a load holds its one connection while it reads. The copy holds
/// the vectors with one norm, two rowids and the identifier per row (about 100 bytes beside the
/// vector for a UUID; at 100k notes of 300 dimensions, 115 MiB of vectors and norms and 10 MiB
/// besides). Database failures reach the caller as `PersistenceError` (`WriteFailed` from a write
/// transaction, `ReadFailed` from a read), as from the other stores; nothing is logged or retried,
/// and a load that fails is asked for again by the next search. Any thread; serialises internally.
/// Borrows `database`, `clock` and `loader`, which must outlive it; destroying the store abandons a
/// load that has not begun and stops one that has, waiting only for that one to let go of the
/// database.
class VectorStore {
public:
    struct Neighbour {
        std::string id;
        float score = 0.0f;
        friend bool operator==(const Neighbour &, const Neighbour &) = default;
    };

    /// `table` must be a plain SQL identifier (letters, digits, underscore, not starting with a
    /// digit): it is written into every statement. Throws `std::invalid_argument` otherwise.
    /// `clock` stamps each upsert's `updated_at`. With `loader`, the first load of the copy is
    /// queued on it before this returns.
    VectorStore(Database &database, std::string table, const AppClock &clock,
                ThreadPool *loader = nullptr);
    ~VectorStore();
    VectorStore(const VectorStore &) = delete;
    VectorStore &operator=(const VectorStore &) = delete;

    const std::string &table() const { return m_table; }

    /// Creates the table, its index and its change counter when missing; empties the table when
    /// a stored vector's dimension differs from `dimension`. One transaction.
    void ensureSchema(int dimension);
    /// Inserts or replaces the vector of `id` (its row is kept in place).
    void upsert(const std::string &id, const Vector &vector);
    /// Removes the vector of `id`; an unknown identifier is no error.
    void remove(const std::string &id);
    std::int64_t count();
    /// At most `k` neighbours whose cosine similarity to `query` is at least `minimumScore`,
    /// best first; equal scores keep the table's scan order. Rows whose stored bytes are not a
    /// whole number of floats are skipped. Sees every write committed before it began. Reads one
    /// counter and searches the copy when that is in step with the table; otherwise (no loader,
    /// a load not done yet, a write from elsewhere since, a table without the change counter
    /// because `ensureSchema` never ran on it) scans the table, and with a loader queues a load
    /// when none is queued or running.
    std::vector<Neighbour> search(const Vector &query, int k, float minimumScore);

    /// How many loads have read the whole table and taken it as the copy.
    int loadsForTesting();
    /// How many searches have scanned the table.
    int tableScansForTesting();
    /// Runs `hook` on the loading thread once a load has read the whole table, inside its read
    /// transaction, before it takes what it read as the copy.
    void afterLoadReadsForTesting(UniqueFunction<void()> hook);
    /// Waits until no load is queued or running.
    void awaitLoadsForTesting();

private:
    struct Copy;

    Database &m_database;
    std::string m_table;
    const AppClock &m_clock;
    // Shared with the loads queued on the loader, which may run after the store is gone and
    // then find it closed.
    std::shared_ptr<Copy> m_copy;
};

} // namespace sayvelo
