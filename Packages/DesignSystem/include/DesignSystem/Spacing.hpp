// The spacing scale, in device-independent pixels.
#pragma once

namespace sayvelo {

/// Spacing steps used between and around views. Compile-time constants.
struct Spacing {
    Spacing() = delete;

    static constexpr double xxs = 2;
    static constexpr double xs = 4;
    static constexpr double s = 8;
    static constexpr double m = 12;
    static constexpr double l = 16;
    static constexpr double xl = 24;
    static constexpr double xxl = 32;
    static constexpr double xxxl = 48;
    static constexpr double xxxxl = 72;
};

} // namespace sayvelo
