// The chat credit estimate. Built without contracted or reassociated arithmetic (see the build
// file), so every platform rounds the same products the same way.
#include "Cloud/CreditEstimator.hpp"

#include <algorithm>
#include <cmath>

namespace sayvelo::CreditEstimator {

std::int64_t chatCredits(std::int64_t inputTokens, std::int64_t outputTokens)
{
    const double inputPart = static_cast<double>(inputTokens) / 1'000'000.0 * 0.15;
    const double outputPart = static_cast<double>(outputTokens) / 1'000'000.0 * 0.6;
    const double credits = (inputPart + outputPart) * 1.3 * 10'000.0;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(credits)));
}

} // namespace sayvelo::CreditEstimator
