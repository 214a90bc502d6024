// Reciprocal-rank fusion.
#include "VectorKit/RankFusion.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace sayvelo {
namespace {

// Merges two ranked lists of ids into one, using places alone: an id scores the sum of its
// reciprocal shifted places in the lists that hold it. `fuseReciprocalRanks` first gathers each
// id's places, then scores the ids and sorts them.
double reciprocalRank(int rrfK, int position)
{
    // Positions count from 0: with rrfK 60 the first entry gives 1/61, the second 1/62.
    return 1.0 / static_cast<double>(rrfK + position + 1);
}

} // namespace

std::vector<FusedRank> fuseReciprocalRanks(const std::vector<std::string> &lexical,
                                           const std::vector<std::string> &semantic, int rrfK)
{
    struct Positions {
        std::optional<int> lex;
        std::optional<int> sem;
    };
    // Ids in order of first sight, because the map's iteration order is unspecified.
    std::vector<std::string> order;
    std::unordered_map<std::string, Positions> positions;
    const auto place = [&](const std::vector<std::string> &list,
                           std::optional<int> Positions::*slot) {
        for (int i = 0; i < static_cast<int>(list.size()); ++i) {
            auto [it, inserted] = positions.try_emplace(list[static_cast<std::size_t>(i)]);
            if (inserted) {
                order.push_back(it->first);
            }
            // An id repeated within one list keeps its first, best place.
            if (!(it->second.*slot)) {
                it->second.*slot = i;
            }
        }
    };
    place(lexical, &Positions::lex);
    place(semantic, &Positions::sem);

    std::vector<FusedRank> fused;
    fused.reserve(order.size());
    for (const auto &id : order) {
        const auto &at = positions.at(id);
        double score = 0.0;
        if (at.lex) {
            score += reciprocalRank(rrfK, *at.lex);
        }
        if (at.sem) {
            score += reciprocalRank(rrfK, *at.sem);
        }
        fused.push_back({id, score, at.lex.has_value(), at.sem.has_value()});
    }
    // Stable, so equal scores stay in first-seen order, lexical entries ahead of semantic-only
    // ones.
    std::stable_sort(fused.begin(), fused.end(),
                     [](const FusedRank &a, const FusedRank &b) { return a.score > b.score; });
    return fused;
}

} // namespace sayvelo
