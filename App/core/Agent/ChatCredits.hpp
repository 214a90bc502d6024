// The credits a product cloud chat request costs.
#pragma once

#include <cstdint>

namespace sayvelo {

/// (input / 1,000,000 x 0.15 + output / 1,000,000 x 0.6) x 1.3 x 10,000 in double precision,
/// rounded up to a whole number and at least 1: 1000 in and 500 out cost 6. Pure; any thread.
int chatCredits(std::int64_t inputTokens, std::int64_t outputTokens);

} // namespace sayvelo
