// What a product cloud chat turn is estimated to cost, before the server's own figure arrives.
#pragma once

#include <cstdint>

namespace sayvelo {

/// Client-side credit estimates; the shown balance drops by them until usage is read again.
/// Stateless namespace.
namespace CreditEstimator {

/// The credits of one chat turn from the token counts its stream reported: ((in / 1e6 x 0.15)
/// + (out / 1e6 x 0.6)) x 1.3 x 10,000 in double precision, in exactly that order, rounded up,
/// and at least 1 (800 in and 14,800 out give 118, not 117). Pure; never fails; any thread.
std::int64_t chatCredits(std::int64_t inputTokens, std::int64_t outputTokens);

} // namespace CreditEstimator

} // namespace sayvelo
