// Cubic ease-in-out and damped springs.
#include "DesignSystem/Motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sayvelo {

namespace {

constexpr double kSettleTolerance = 0.001;

// One coordinate of the cubic Bézier from 0 to 1 with inner control values c1 and c2.
double bezier(double u, double c1, double c2)
{
    const double v = 1 - u;
    // The end points 0 and 1 are built in: the term for 0 drops out and the one for 1 leaves u
    // cubed.
    return 3 * v * v * u * c1 + 3 * v * u * u * c2 + u * u * u;
}

} // namespace

double easeInOut(double progress)
{
    if (progress <= 0)
        return 0;
    if (progress >= 1)
        return 1;
    const double t = progress;
    // x(u) is monotonic for these control points, so bisection finds u exactly enough.
    double lo = 0, hi = 1, u = t;
    // Each pass halves the interval, so 50 passes narrow u to about 1e-15. For progress 0.5 the
    // first midpoint already fits, and the result is 0.5.
    for (int i = 0; i < 50; ++i) {
        u = (lo + hi) / 2;
        if (bezier(u, 0.42, 0.58) < t)
            lo = u;
        else
            hi = u;
    }
    return bezier(u, 0.0, 1.0);
}

double springPosition(const Spring &spring, double seconds)
{
    if (seconds <= 0)
        return 0;
    // The response is the period of the undamped swing; its floor prevents a division by zero.
    const double omega = 2 * std::numbers::pi / std::max(spring.response, 1e-6);
    const double zeta = std::max(spring.dampingFraction, 0.0);
    // This branch needs zeta below 1, since omegaD would be 0 at exactly 1 and is a divisor below.
    // The result can pass 1 before it settles.
    if (zeta < 1) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * seconds);
        return 1 - decay * (std::cos(omegaD * seconds) +
                            zeta * omega / omegaD * std::sin(omegaD * seconds));
    }
    // Critical (and, approximated, over-) damping.
    return 1 - (1 + omega * seconds) * std::exp(-omega * seconds);
}

double settleDuration(const Spring &spring)
{
    const double omega = 2 * std::numbers::pi / std::max(spring.response, 1e-6);
    const double zeta = std::clamp(spring.dampingFraction, 0.05, 1.0);
    // Solves exp(-zeta * omega * t) = 0.001 for t. Response 0.28 and damping 0.78 give omega 22.4
    // and about 0.39 s. The damping floor of 0.05 keeps the time finite for an undamped spring.
    return std::log(1 / kSettleTolerance) / (zeta * omega);
}

double motionDuration(const Motion &motion)
{
    if (const auto *ease = std::get_if<EaseInOut>(&motion))
        return std::max(0.0, ease->duration);
    return settleDuration(std::get<Spring>(motion));
}

double motionPosition(const Motion &motion, double seconds)
{
    const double duration = motionDuration(motion);
    // Ends exactly on 1, dropping the spring's small remainder. It also catches an ease of zero
    // length at 0 seconds, before the division below.
    if (seconds >= duration)
        return 1;
    if (std::holds_alternative<EaseInOut>(motion))
        return easeInOut(seconds / duration);
    return springPosition(std::get<Spring>(motion), seconds);
}

} // namespace sayvelo
