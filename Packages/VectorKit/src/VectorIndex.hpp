// The vectors of one table held in memory, each length in one contiguous matrix.
#pragma once

#include "VectorKit/VectorStore.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace sayvelo {

/// One vector per table row, known by its rowid, with the row's identifier. Vectors of one
/// length live in one contiguous matrix beside their norms, so a search reads memory in order
/// and works out one dot product per row. Scores are the very floats `VectorMath::cosine`
/// gives, and ties keep the table's scan (rowid) order, so a search ranks exactly as a scan of
/// the table does. Beyond the vectors it holds, per row, one norm, the rowid twice (beside the
/// vector and in a sorted lookup) and the identifier as a string: about 100 bytes for a UUID.
/// Not thread-safe: `VectorStore` guards it.
class VectorIndex {
public:
    /// Rows a matrix interleaves element by element (see `Matrix`).
    static constexpr std::size_t kBlockRows = 32;

    /// Room for `rows` vectors of `dimension` elements, so a load grows nothing. Memory kept
    /// for vectors of another length (see `clearKeepingMemory`) goes back first.
    void reserve(std::size_t dimension, std::size_t rows);
    /// Stores `values` and `id` as the row `rowid`, replacing what the row held.
    void put(std::int64_t rowid, const std::string &id, std::span<const float> values);
    /// Forgets the row `rowid`; a row not held is no error.
    void erase(std::int64_t rowid);
    void clear();
    /// Forgets every row but keeps the memory, so that loading the table again neither returns
    /// it nor asks for it anew.
    void clearKeepingMemory();
    /// Returns the memory kept for vectors of a length no row has.
    void releaseUnused();
    std::size_t size() const { return m_slots.size(); }

    /// As `VectorStore::search` over the rows held.
    std::vector<VectorStore::Neighbour> search(const Vector &query, int k,
                                               float minimumScore) const;

private:
    /// The vectors of one length, in blocks of `kBlockRows` rows: element i of the block's row
    /// r sits at `values[block * dimension * kBlockRows + i * kBlockRows + r]`, so one pass
    /// over a block adds up the dot products of all its rows side by side, each still summed in
    /// element order. Lanes past the last row are zeros and score nothing.
    struct Matrix {
        std::size_t dimension = 0;
        std::vector<float> values;
        std::vector<float> norms;
        std::vector<std::int64_t> rowids;
        std::vector<std::string> ids;

        std::size_t rows() const { return rowids.size(); }
        float &at(std::size_t row, std::size_t element);
        void write(std::size_t row, std::span<const float> vector);
    };
    /// Where the row `rowid` lives. Rowids, not identifiers, because they are unique where
    /// identifiers need not be: a row written by other software may have a NULL or non-text
    /// identifier that reads back like another's.
    struct Slot {
        std::int64_t rowid;
        std::uint32_t dimension;
        std::uint32_t row;
    };
    using Slots = std::vector<Slot>;

    Slots::iterator slotOf(std::int64_t rowid);
    void append(Slots::iterator at, std::int64_t rowid, const std::string &id,
                std::span<const float> values);
    void removeRow(Matrix &matrix, std::size_t row);

    std::map<std::size_t, Matrix> m_matrices;
    /// Sorted by rowid. A load reads rows in rowid order and a new row gets the highest rowid
    /// yet, so slots are added at the end; a flat vector takes a fraction of a hash map's memory.
    Slots m_slots;
};

} // namespace sayvelo
