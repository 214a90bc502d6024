// Checked instant arithmetic: the duration and the sum are both kept inside their types.
#include "Core/InstantOffset.hpp"

#include <chrono>
#include <cmath>
#include <limits>

namespace sayvelo {

std::optional<Instant> instantOffsetBy(Instant from, double seconds)
{
    using Ticks = Instant::duration;
    // The tick counts run from -2^63 up to 2^63 - 1; 2^63 is exactly a double, so a product below
    // it converts to a count, and no margin is needed that an instant read back later would lack.
    constexpr double kTickSpan = -static_cast<double>(std::numeric_limits<Ticks::rep>::min());
    const double ticks =
        seconds * static_cast<double>(Ticks::period::den) / static_cast<double>(Ticks::period::num);
    if (!(ticks >= -kTickSpan && ticks < kTickSpan)) {
        return std::nullopt; // also not a number
    }
    const Ticks offset(static_cast<Ticks::rep>(ticks));
    if (offset > Ticks::zero() && from > Instant::max() - offset) {
        return std::nullopt;
    }
    if (offset < Ticks::zero() && from < Instant::min() - offset) {
        return std::nullopt;
    }
    return from + offset;
}

} // namespace sayvelo
