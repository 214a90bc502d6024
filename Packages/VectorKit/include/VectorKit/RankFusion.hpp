// Reciprocal-rank fusion of two ranked lists of identifiers, apart from any store.
#pragma once

#include <string>
#include <vector>

namespace sayvelo {

/// One identifier's place after fusion.
struct FusedRank {
    std::string id;
    double score = 0.0;
    bool matchedLexical = false;
    bool matchedSemantic = false;
    friend bool operator==(const FusedRank &, const FusedRank &) = default;
};

/// Fuses a lexical and a semantic ranking: an identifier at 0-based position i of a list earns
/// 1 / (rrfK + i + 1) from it (its first position when it repeats), the lexical term added
/// first. Every identifier of either list comes back once, best first; equal scores keep the
/// order of first sight (lexical identifiers, then those only the semantic list has). Pure
/// function; any thread.
std::vector<FusedRank> fuseReciprocalRanks(const std::vector<std::string> &lexical,
                                           const std::vector<std::string> &semantic, int rrfK);

} // namespace sayvelo
