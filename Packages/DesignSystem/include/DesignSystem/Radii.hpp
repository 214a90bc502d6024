// Corner radii, in device-independent pixels.
#pragma once

namespace sayvelo {

/// Corner radii of chips, cards, panels and windows. `capsule` is a finite 999, so halving and
/// comparing it stays finite; shapes clamp it to half their short side. Compile-time constants.
struct Radii {
    Radii() = delete;

    static constexpr double chip = 8;
    static constexpr double card = 14;
    static constexpr double panel = 16;
    static constexpr double window = 20;
    static constexpr double capsule = 999;
};

} // namespace sayvelo
