// Vectors in memory and the scan over them.
#include "VectorIndex.hpp"

#include "VectorKit/VectorMath.hpp"

#include <algorithm>

namespace sayvelo {
namespace {

constexpr std::size_t kBlockRows = VectorIndex::kBlockRows;

std::size_t blocksFor(std::size_t rows)
{
    return (rows + kBlockRows - 1) / kBlockRows;
}

/// The dot products of `query` with the rows of one block. Each row's sum starts at 0 and adds
/// the products in element order, as `VectorMath::cosine` does, so each is the same float; the
/// rows' sums are independent, which lets the compiler run them side by side in vector
/// registers.
void blockDots(const float *query, const float *block, std::size_t dimension,
               float (&sums)[kBlockRows])
{
    std::fill(std::begin(sums), std::end(sums), 0.0f);
    for (std::size_t i = 0; i < dimension; ++i) {
        const float q = query[i];
        const float *lane = block + i * kBlockRows;
        for (std::size_t r = 0; r < kBlockRows; ++r) {
            sums[r] += q * lane[r];
        }
    }
}

} // namespace

float &VectorIndex::Matrix::at(std::size_t row, std::size_t element)
{
    return values[(row / kBlockRows) * dimension * kBlockRows + element * kBlockRows +
                  row % kBlockRows];
}

void VectorIndex::Matrix::write(std::size_t row, std::span<const float> vector)
{
    for (std::size_t i = 0; i < dimension; ++i) {
        at(row, i) = vector[i];
    }
    norms[row] = VectorMath::norm(vector.data(), vector.size());
}

void VectorIndex::reserve(std::size_t dimension, std::size_t rows)
{
    std::erase_if(m_matrices, [&](const auto &entry) {
        return entry.first != dimension && entry.second.rows() == 0;
    });
    Matrix &matrix = m_matrices[dimension];
    matrix.dimension = dimension;
    matrix.values.reserve(blocksFor(rows) * kBlockRows * dimension);
    matrix.norms.reserve(rows);
    matrix.rowids.reserve(rows);
    matrix.ids.reserve(rows);
    m_slots.reserve(rows);
}

VectorIndex::Slots::iterator VectorIndex::slotOf(std::int64_t rowid)
{
    if (!m_slots.empty() && m_slots.back().rowid < rowid) {
        return m_slots.end();
    }
    return std::lower_bound(m_slots.begin(), m_slots.end(), rowid,
                            [](const Slot &slot, std::int64_t key) { return slot.rowid < key; });
}

void VectorIndex::put(std::int64_t rowid, const std::string &id, std::span<const float> values)
{
    auto found = slotOf(rowid);
    if (found == m_slots.end() || found->rowid != rowid) {
        append(found, rowid, id, values);
        return;
    }
    const Slot slot = *found;
    if (slot.dimension == values.size()) {
        Matrix &matrix = m_matrices.at(slot.dimension);
        matrix.write(slot.row, values);
        matrix.ids[slot.row] = id;
        return;
    }
    // Moving a row only changes another slot's row: `found` still points at this one.
    removeRow(m_matrices.at(slot.dimension), slot.row);
    found = m_slots.erase(found);
    append(found, rowid, id, values);
}

void VectorIndex::erase(std::int64_t rowid)
{
    const auto found = slotOf(rowid);
    if (found == m_slots.end() || found->rowid != rowid) {
        return;
    }
    const Slot slot = *found;
    removeRow(m_matrices.at(slot.dimension), slot.row);
    m_slots.erase(found);
}

void VectorIndex::clear()
{
    // Swapped out rather than cleared, so the memory goes back at once.
    std::map<std::size_t, Matrix>().swap(m_matrices);
    Slots().swap(m_slots);
}

void VectorIndex::clearKeepingMemory()
{
    for (auto &[dimension, matrix] : m_matrices) {
        matrix.values.clear();
        matrix.norms.clear();
        matrix.rowids.clear();
        matrix.ids.clear();
    }
    m_slots.clear();
}

void VectorIndex::releaseUnused()
{
    std::erase_if(m_matrices, [](const auto &entry) { return entry.second.rows() == 0; });
}

void VectorIndex::append(Slots::iterator at, std::int64_t rowid, const std::string &id,
                         std::span<const float> values)
{
    Matrix &matrix = m_matrices[values.size()];
    matrix.dimension = values.size();
    const std::size_t row = matrix.rows();
    if (row % kBlockRows == 0) {
        matrix.values.resize(matrix.values.size() + kBlockRows * matrix.dimension, 0.0f);
    }
    matrix.norms.push_back(0.0f);
    matrix.rowids.push_back(rowid);
    matrix.ids.push_back(id);
    matrix.write(row, values);
    m_slots.insert(at, Slot{rowid, static_cast<std::uint32_t>(values.size()),
                            static_cast<std::uint32_t>(row)});
}

void VectorIndex::removeRow(Matrix &matrix, std::size_t row)
{
    // The last row moves into the gap: the order of rows in memory carries no meaning, ties
    // are broken by rowid.
    const std::size_t last = matrix.rows() - 1;
    if (row != last) {
        for (std::size_t i = 0; i < matrix.dimension; ++i) {
            matrix.at(row, i) = matrix.at(last, i);
        }
        matrix.norms[row] = matrix.norms[last];
        matrix.rowids[row] = matrix.rowids[last];
        matrix.ids[row] = std::move(matrix.ids[last]);
        slotOf(matrix.rowids[row])->row = static_cast<std::uint32_t>(row);
    }
    for (std::size_t i = 0; i < matrix.dimension; ++i) {
        matrix.at(last, i) = 0.0f;
    }
    matrix.norms.pop_back();
    matrix.rowids.pop_back();
    matrix.ids.pop_back();
    matrix.values.resize(blocksFor(matrix.rows()) * kBlockRows * matrix.dimension);
    if (matrix.rows() == 0) {
        const std::size_t dimension = matrix.dimension;
        m_matrices.erase(dimension);
    }
}

std::vector<VectorStore::Neighbour> VectorIndex::search(const Vector &query, int k,
                                                        float minimumScore) const
{
    if (k <= 0) {
        return {};
    }
    struct Hit {
        float score;
        std::int64_t rowid;
        const Matrix *matrix;
        std::size_t row;
    };
    std::vector<Hit> hits;
    const float queryNorm = VectorMath::norm(query);
    for (const auto &[dimension, matrix] : m_matrices) {
        if (query.empty() || dimension != query.size()) {
            // The cosine of vectors of different lengths, or of an empty query, is 0.
            if (0.0f >= minimumScore) {
                for (std::size_t row = 0; row < matrix.rows(); ++row) {
                    hits.push_back({0.0f, matrix.rowids[row], &matrix, row});
                }
            }
            continue;
        }
        float dots[kBlockRows];
        for (std::size_t first = 0; first < matrix.rows(); first += kBlockRows) {
            blockDots(query.data(), matrix.values.data() + first * dimension, dimension, dots);
            const std::size_t count = std::min(kBlockRows, matrix.rows() - first);
            for (std::size_t r = 0; r < count; ++r) {
                const std::size_t row = first + r;
                // As `VectorMath::cosine`, with the row's norm worked out when it was stored.
                const float p = matrix.norms[row] * queryNorm;
                const float score = p > 0.0f ? dots[r] / p : 0.0f;
                if (score >= minimumScore) {
                    hits.push_back({score, matrix.rowids[row], &matrix, row});
                }
            }
        }
    }
    // Best first; equal scores in scan order, as a stable sort of the table's rows gives them.
    const auto better = [](const Hit &a, const Hit &b) {
        return a.score > b.score || (a.score == b.score && a.rowid < b.rowid);
    };
    const auto wanted = static_cast<std::size_t>(k);
    if (hits.size() > wanted) {
        std::nth_element(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(wanted),
                         hits.end(), better);
        hits.resize(wanted);
    }
    std::sort(hits.begin(), hits.end(), better);
    std::vector<VectorStore::Neighbour> neighbours;
    neighbours.reserve(hits.size());
    for (const Hit &hit : hits) {
        neighbours.push_back({hit.matrix->ids[hit.row], hit.score});
    }
    return neighbours;
}

} // namespace sayvelo
