// The credits a product cloud transcription of a recording costs.
#pragma once

namespace sayvelo {

/// ((seconds x 0.0001) x 1.5) x 10,000 in double precision, multiplied in that order, rounded
/// up to a whole number and at least 1: 2.0 s costs 4 credits, not 3. Pure; any thread.
int dictationCredits(double seconds);

} // namespace sayvelo
