// The two legs of a note search, their failures, and the records of the fused ranking.
#include "VectorKit/HybridSearch.hpp"

#include "PooledWork.hpp"
#include "VectorKit/Embedder.hpp"
#include "VectorKit/RankFusion.hpp"
#include "VectorKit/VectorStore.hpp"

#include <Core/Outcome.hpp>
#include <Core/UnicodeText.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>

namespace sayvelo {
namespace {

template <typename Hit> using LegOutcome = Outcome<std::vector<Hit>, PersistenceError>;

// The stores fail with PersistenceError; anything else a leg throws (an embedder's own fault,
// memory) is wrapped in it, so a leg's failure crosses from the pool as one value.
template <typename Hit, typename Body> LegOutcome<Hit> runLeg(Body &&body)
{
    try {
        return LegOutcome<Hit>::success(body());
    } catch (const PersistenceError &error) {
        return LegOutcome<Hit>::failure(error);
    } catch (const std::exception &error) {
        return LegOutcome<Hit>::failure(PersistenceError::readFailed(error.what()));
    }
}

template <typename Hit>
std::vector<Hit> hitsOrNone(LegOutcome<Hit> outcome, std::string_view leg, const Logger &log)
{
    if (!outcome.hasValue()) {
        log->warn("{} leg failed: {}", leg, Private{std::string(outcome.error().what())});
        return {};
    }
    return std::move(outcome.value());
}

template <typename Hit, typename Id>
std::vector<std::string> idsOf(const std::vector<Hit> &hits, Id Hit::*id)
{
    std::vector<std::string> ids;
    ids.reserve(hits.size());
    for (const auto &hit : hits) {
        ids.push_back(hit.*id);
    }
    return ids;
}

} // namespace

HybridSearch::HybridSearch(NotesStore &notes, VectorStore &vectors, const Embedder &embedder,
                           int rrfK, float semanticThreshold, ThreadPool &pool)
    : m_notes(notes), m_vectors(vectors), m_embedder(embedder), m_rrfK(rrfK),
      m_semanticThreshold(semanticThreshold), m_pool(pool), m_log(Log::make("HybridSearch"))
{
}

std::vector<HybridSearch::Result> HybridSearch::search(std::string_view query, int limit) const
{
    const std::string trimmed = unicode::trimmed(query);
    // The agent hands the model's number on unchecked: keep it within what a screen can use.
    limit = std::min(limit, kMaximumLimit);
    if (trimmed.empty() || limit <= 0) {
        return {};
    }
    const int candidates = 2 * limit;

    PooledWork<LegOutcome<VectorStore::Neighbour>> semanticLeg(m_pool, [&] {
        return runLeg<VectorStore::Neighbour>([&]() -> std::vector<VectorStore::Neighbour> {
            const auto vector = m_embedder.embed(trimmed);
            if (!vector) {
                return {};
            }
            return m_vectors.search(*vector, candidates, m_semanticThreshold);
        });
    });
    const auto lexical = hitsOrNone(
        runLeg<NoteRecord>([&] { return m_notes.search(trimmed, candidates); }), "lexical", m_log);
    const auto semantic = hitsOrNone(semanticLeg.take(), "semantic", m_log);

    // A note both legs found keeps the full-text leg's record; the others are read one at a
    // time, in semantic order, after both legs have ended.
    std::unordered_map<std::string, NoteRecord> records;
    for (const auto &record : lexical) {
        records.try_emplace(record.id, record);
    }
    for (const auto &neighbour : semantic) {
        if (records.contains(neighbour.id)) {
            continue;
        }
        try {
            auto found = m_notes.find(neighbour.id);
            if (found && !found->isDeleted()) {
                records.try_emplace(neighbour.id, std::move(*found));
            }
        } catch (const PersistenceError &error) {
            m_log->warn("find failed for {}: {}", Private{neighbour.id},
                        Private{std::string(error.what())});
        }
    }

    std::vector<Result> results;
    for (const auto &rank :
         fuseReciprocalRanks(idsOf(lexical, &NoteRecord::id),
                             idsOf(semantic, &VectorStore::Neighbour::id), m_rrfK)) {
        if (results.size() == static_cast<std::size_t>(limit)) {
            break;
        }
        const auto record = records.find(rank.id);
        if (record != records.end()) {
            results.push_back(
                {record->second, rank.score, rank.matchedLexical, rank.matchedSemantic});
        }
    }
    return results;
}

} // namespace sayvelo
