// The wall-clock interface and the fixed clock used where a moment must not move.
#pragma once

#include <chrono>

namespace sayvelo {

/// A moment in wall-clock time.
using Instant = std::chrono::system_clock::time_point;

/// Tells the current date and time. Implementations may be used from any thread.
class AppClock {
public:
    virtual ~AppClock() = default;
    virtual Instant now() const = 0;
};

/// A clock that always tells the instant it was made with. Immutable; any thread.
class FixedClock final : public AppClock {
public:
    explicit FixedClock(Instant value) : m_value(value) {}
    Instant now() const override { return m_value; }
    Instant value() const { return m_value; }

private:
    Instant m_value;
};

} // namespace sayvelo
