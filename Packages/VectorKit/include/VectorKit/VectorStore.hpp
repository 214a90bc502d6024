// One vector per identifier in a table of the application database, with nearest-neighbour
// search by cosine similarity.
#pragma once

#include "VectorKit/Embedder.hpp"

#include <Core/AppClock.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sayvelo {

class Database;

/// Keeps vectors in the table `table` (created here, not by the migrations) and answers queries
/// by scanning every stored vector. Database failures reach the caller as `PersistenceError`
/// (`WriteFailed` from a write transaction, `ReadFailed` from a read), as from the other stores;
/// nothing is logged or retried. Any thread; holds no mutable state (the database serialises
/// writes). Borrows `database` and `clock`, which must outlive it.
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

    const std::string &table() const { return m_table; }

    /// Creates the table and its index when missing; empties the table when a stored vector's
    /// dimension differs from `dimension`. One transaction.
    void ensureSchema(int dimension);
    /// Inserts or replaces the vector of `id` (its row is kept in place).
    void upsert(const std::string &id, const Vector &vector);
    /// Removes the vector of `id`; an unknown identifier is no error.
    void remove(const std::string &id);
    std::int64_t count();
    /// At most `k` neighbours whose cosine similarity to `query` is at least `minimumScore`,
    /// best first; equal scores keep the table's scan order. Rows whose stored bytes are not a
    /// whole number of floats are skipped.
    std::vector<Neighbour> search(const Vector &query, int k, float minimumScore);

private:
    Database &m_database;
    std::string m_table;
    const AppClock &m_clock;
};

} // namespace sayvelo
