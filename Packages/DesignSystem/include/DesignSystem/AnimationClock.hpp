// The time source of every component animation.
#pragma once

#include <QObject>

namespace sayvelo {

/// Tells animations the time and ticks them while any of them runs. The application uses the
/// shared system clock (a 60 Hz timer); tests install a manual clock and advance it, so no
/// test waits for a 0.15 s fade. Main thread only; outlives the widgets that use it.
class AnimationClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Seconds since an arbitrary fixed start.
    virtual double nowSeconds() const = 0;
    /// One more running animation wants ticks (`true`) or one no longer does (`false`).
    virtual void requestTicks(bool wanted) = 0;

    /// The clock animations use: the installed one, else the system clock.
    static AnimationClock &shared();
    /// Makes `clock` the shared clock (nullptr restores the system clock). Not owned.
    static void setSharedForTesting(AnimationClock *clock);

Q_SIGNALS:
    /// Time moved on; running animations recompute their values.
    void ticked();
};

/// A clock that only moves when told: `advance()` moves it and ticks synchronously.
/// Main thread only; owned by the test.
class ManualAnimationClock : public AnimationClock {
    Q_OBJECT
public:
    using AnimationClock::AnimationClock;

    double nowSeconds() const override { return m_now; }
    void requestTicks(bool wanted) override { m_wanting += wanted ? 1 : -1; }
    /// Moves the time on by `seconds` and ticks once.
    void advance(double seconds);
    /// Whether any animation is still running.
    bool hasRunningAnimations() const { return m_wanting > 0; }

private:
    double m_now = 0;
    int m_wanting = 0;
};

} // namespace sayvelo
