// Note search that fuses full-text and semantic matches by reciprocal rank.
#pragma once

#include <Core/Log.hpp>
#include <PersistenceKit/NoteRecord.hpp>

#include <string_view>
#include <vector>

namespace sayvelo {

class Embedder;
class NotesStore;
class ThreadPool;
class VectorStore;

/// Runs the full-text leg and the semantic leg of a query at once and fuses their ranked lists
/// (`fuseReciprocalRanks`). A leg that fails is logged and counts as no hits of that leg; a note
/// that cannot be read is logged and left out. Plain value over borrowed stores, embedder and
/// pool, which must outlive it; any thread.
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

    /// The semantic leg runs on `pool` while the calling thread runs the full-text leg; a caller
    /// that is itself a worker of `pool` runs both legs when no other worker is free.
    HybridSearch(NotesStore &notes, VectorStore &vectors, const Embedder &embedder, int rrfK,
                 float semanticThreshold, ThreadPool &pool);

    /// At most `limit` (clamped to `kMaximumLimit`) live notes, best first. A blank query or a
    /// limit of 0 or less gives nothing without touching the stores. Never throws a database
    /// failure.
    std::vector<Result> search(std::string_view query, int limit) const;

private:
    NotesStore &m_notes;
    VectorStore &m_vectors;
    const Embedder &m_embedder;
    int m_rrfK;
    float m_semanticThreshold;
    ThreadPool &m_pool;
    Logger m_log;
};

} // namespace sayvelo
