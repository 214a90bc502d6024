// Timing curves of the animations: cubic ease-in-out and damped springs.
#pragma once

#include <variant>

namespace sayvelo {

/// The standard ease-in-out cubic Bézier (0.42, 0, 0.58, 1) over `duration` seconds.
struct EaseInOut {
    double duration = 0.15;
};

/// A damped spring that settles on its target: `response` is the period of the undamped
/// oscillation in seconds, `dampingFraction` 1 is critical damping, below 1 overshoots.
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.8;
};

/// Either curve; components pick the one their interaction calls for.
using Motion = std::variant<EaseInOut, Spring>;

/// Hover and focus changes.
inline constexpr EaseInOut kHoverMotion{0.15};

/// The cubic ease-in-out at `progress` in [0, 1] (clamped).
double easeInOut(double progress);
/// The spring's position after `seconds`, starting at 0 at rest and settling at 1.
double springPosition(const Spring &spring, double seconds);
/// How long the spring takes until it stays within 0.1 % of its target.
double settleDuration(const Spring &spring);
/// The motion's total length in seconds.
double motionDuration(const Motion &motion);
/// The motion's position (0 at the start, 1 at the end) after `seconds`; exactly 1 from
/// `motionDuration(motion)` on.
double motionPosition(const Motion &motion, double seconds);

} // namespace sayvelo
