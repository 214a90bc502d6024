// Slicing of recorded audio.
#include "AudioKit/PCMBuffer.hpp"

#include <algorithm>

namespace sayvelo {

// Copies the samples in [lower, upper) after clamping both bounds: of 10 samples, (-3, 4) gives
// samples 0 to 3.
PCMBuffer PCMBuffer::sliced(std::int64_t lower, std::int64_t upper) const
{
    const auto count = static_cast<std::int64_t>(samples.size());
    const std::int64_t from = std::max<std::int64_t>(0, lower);
    const std::int64_t to = std::min(count, upper);
    // Reversed bounds would form an invalid iterator range.
    if (to <= from) {
        return PCMBuffer();
    }
    return PCMBuffer(std::vector<float>(samples.begin() + from, samples.begin() + to));
}

} // namespace sayvelo
