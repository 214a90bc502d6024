// Chat credit estimate.
#include "Agent/ChatCredits.hpp"

#include <algorithm>
#include <cmath>

namespace sayvelo {

// Prices a chat request from its token counts, in credits.
int chatCredits(std::int64_t inputTokens, std::int64_t outputTokens)
{
    const double dollars = static_cast<double>(inputTokens) / 1'000'000.0 * 0.15 +
                           static_cast<double>(outputTokens) / 1'000'000.0 * 0.6;
    const double credits = std::ceil(dollars * 1.3 * 10'000.0);
    // The cap comes before the cast, which could not hold larger values; zero tokens still cost 1.
    return std::max(1, static_cast<int>(std::min(credits, 2'000'000'000.0)));
}

} // namespace sayvelo
