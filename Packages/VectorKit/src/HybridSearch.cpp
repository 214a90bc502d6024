// Reciprocal-rank fusion of the two legs.
#include "VectorKit/HybridSearch.hpp"

#include "VectorKit/Embedder.hpp"
#include "VectorKit/VectorStore.hpp"

#include <Core/UnicodeText.hpp>
#include <PersistenceKit/NotesStore.hpp>

#include <algorithm>
#include <future>
#include <map>
#include <optional>

namespace sayvelo {

HybridSearch::HybridSearch(NotesStore &notes, VectorStore &vectors, const Embedder &embedder,
                           int rrfK, float semanticThreshold)
    : m_notes(notes), m_vectors(vectors), m_embedder(embedder), m_rrfK(rrfK),
      m_semanticThreshold(semanticThreshold)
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

    auto semanticLeg = std::async(std::launch::async, [&]() -> std::vector<VectorStore::Neighbour> {
        try {
            const auto vector = m_embedder.embed(trimmed);
            if (!vector) {
                return {};
            }
            return m_vectors.search(*vector, candidates, m_semanticThreshold);
        } catch (...) {
            return {};
        }
    });
    std::vector<NoteRecord> lexical;
    try {
        lexical = m_notes.search(trimmed, candidates);
    } catch (...) {
        lexical.clear();
    }
    const auto semantic = semanticLeg.get();

    struct Entry {
        std::optional<int> lex;
        std::optional<int> sem;
        std::optional<NoteRecord> record;
    };
    // Kept in first-seen order: lexical hits, then semantic-only hits.
    std::vector<std::string> order;
    std::map<std::string, Entry> entries;
    for (int i = 0; i < static_cast<int>(lexical.size()); ++i) {
        auto &entry = entries[lexical[i].id];
        if (!entry.lex) {
            order.push_back(lexical[i].id);
            entry.lex = i;
            entry.record = lexical[i];
        }
    }
    for (int j = 0; j < static_cast<int>(semantic.size()); ++j) {
        const auto &id = semantic[j].id;
        auto [it, inserted] = entries.try_emplace(id);
        if (inserted) {
            order.push_back(id);
        }
        if (!it->second.sem) {
            it->second.sem = j;
        }
    }
    for (const auto &neighbour : semantic) {
        auto &entry = entries[neighbour.id];
        if (entry.record) {
            continue;
        }
        try {
            auto found = m_notes.find(neighbour.id);
            if (found && !found->isDeleted()) {
                entry.record = std::move(found);
            }
        } catch (...) {
            // A note that cannot be read is left out.
        }
    }

    std::vector<Result> results;
    for (const auto &id : order) {
        const auto &entry = entries[id];
        if (!entry.record) {
            continue;
        }
        double score = 0.0;
        if (entry.lex) {
            score += 1.0 / static_cast<double>(m_rrfK + *entry.lex + 1);
        }
        if (entry.sem) {
            score += 1.0 / static_cast<double>(m_rrfK + *entry.sem + 1);
        }
        results.push_back({*entry.record, score, entry.lex.has_value(), entry.sem.has_value()});
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const Result &a, const Result &b) { return a.score > b.score; });
    if (results.size() > static_cast<std::size_t>(limit)) {
        results.resize(static_cast<std::size_t>(limit));
    }
    return results;
}

} // namespace sayvelo
