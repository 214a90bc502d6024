// Checked instant arithmetic: the duration and the sum are both kept inside their types.
#include "Core/InstantOffset.hpp"

#include <chrono>
#include <cmath>

namespace sayvelo {

std::optional<Instant> instantOffsetBy(Instant from, double seconds)
{
    using Ticks = Instant::duration;
    // A little under the longest span the tick count holds, so the conversion cannot round up
    // past it; no two instants lie further apart than this anyway.
    constexpr double kLongest =
        0.999 * static_cast<double>(Ticks::max().count()) * Ticks::period::num / Ticks::period::den;
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLongest) {
        return std::nullopt;
    }
    const auto offset = std::chrono::duration_cast<Ticks>(std::chrono::duration<double>(seconds));
    if (offset > Ticks::zero() && from > Instant::max() - offset) {
        return std::nullopt;
    }
    if (offset < Ticks::zero() && from < Instant::min() - offset) {
        return std::nullopt;
    }
    return from + offset;
}

} // namespace sayvelo
