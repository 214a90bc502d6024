// Note search that fuses full-text and semantic matches by reciprocal rank.
#pragma once

#include <PersistenceKit/NoteRecord.hpp>

#include <string_view>
#include <vector>

namespace sayvelo {

class Embedder;
class NotesStore;
class VectorStore;

/// Runs the full-text leg and the semantic leg of a query at once and fuses their ranked lists:
/// a note at position i of a list earns 1 / (rrfK + i + 1) from it. Failures of either leg only
/// empty that leg. Plain value over borrowed stores and embedder, which must outlive it; any
/// thread.
class HybridSearch {
public:
    struct Result {
        NoteRecord record;
        double score = 0.0;
        bool matchedLexical = false;
        bool matchedSemantic = false;
        friend bool operator==(const Result &, const Result &) = default;
    };

    /// The most results one search returns, whatever the caller asks for.
    static constexpr int kMaximumLimit = 200;

    HybridSearch(NotesStore &notes, VectorStore &vectors, const Embedder &embedder, int rrfK,
                 float semanticThreshold);

    /// At most `limit` (clamped to `kMaximumLimit`) live notes, best first. A blank query or a
    /// limit of 0 or less gives nothing without touching the stores. Never throws.
    std::vector<Result> search(std::string_view query, int limit) const;

private:
    NotesStore &m_notes;
    VectorStore &m_vectors;
    const Embedder &m_embedder;
    int m_rrfK;
    float m_semanticThreshold;
};

} // namespace sayvelo
