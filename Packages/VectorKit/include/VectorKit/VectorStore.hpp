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

/// Keeps vectors in the table `table` (created here, not by the migrations) and answers queries
/// by scanning an in-memory copy of every stored vector, so a keystroke's search does not read
/// the table. The first search loads the copy; this store's own writes then change it as they
/// commit, and triggers count every row change in the table `<table>_revision`, so a write from
/// anywhere else (another store, connection or process) shows as a changed count and the next
/// search loads the table again. A search scores and ranks exactly as a scan of the table
/// would. The copy takes about the vectors' own size in memory. Database failures reach the
/// caller as `PersistenceError` (`WriteFailed` from a write transaction, `ReadFailed` from a
/// read), as from the other stores; nothing is logged or retried. Any thread; serialises
/// internally. Borrows `database` and `clock`, which must outlive it.
class VectorStore {
public:
    struct Neighbour {
        std::string id;
        float score = 0.0f;
        friend bool operator==(const Neighbour &, const Neighbour &) = default;
    };

    /// `table` must be a plain SQL identifier (letters, digits, underscore, not starting with a
    /// digit): it is written into every statement. Throws `std::invalid_argument` otherwise.
    /// `clock` stamps each upsert's `updated_at`.
    VectorStore(Database &database, std::string table, const AppClock &clock);
    ~VectorStore();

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
    /// whole number of floats are skipped. Sees every write committed before it began. The first
    /// search, and the first after a write from elsewhere, reads the whole table; the others
    /// read one counter. A table without the change counter (`ensureSchema` never ran on it) is
    /// scanned on every search.
    std::vector<Neighbour> search(const Vector &query, int k, float minimumScore);

    /// How often a search has read the whole table.
    int loadsForTesting();
    /// Runs `hook` on the loading thread between reading the table and taking it as the copy.
    void afterLoadReadsForTesting(UniqueFunction<void()> hook);

private:
    struct Copy;

    /// The search straight from the table.
    std::vector<Neighbour> scanTable(const Vector &query, int k, float minimumScore);

    Database &m_database;
    std::string m_table;
    const AppClock &m_clock;
    std::unique_ptr<Copy> m_copy;
};

} // namespace sayvelo
