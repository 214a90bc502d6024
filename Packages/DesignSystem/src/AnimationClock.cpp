// The shared animation clock and its manual stand-in.
#include "DesignSystem/AnimationClock.hpp"

#include <QElapsedTimer>
#include <QTimer>

namespace sayvelo {

namespace {

// Ticks at the display's usual 60 Hz while any animation runs, and sleeps otherwise.
class SystemAnimationClock : public AnimationClock {
public:
    SystemAnimationClock()
    {
        m_elapsed.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, this, &AnimationClock::ticked);
    }

    double nowSeconds() const override { return double(m_elapsed.nsecsElapsed()) / 1e9; }

    void requestTicks(bool wanted) override
    {
        m_wanting += wanted ? 1 : -1;
        if (m_wanting > 0 && !m_timer.isActive())
            m_timer.start();
        else if (m_wanting <= 0)
            m_timer.stop();
    }

private:
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    int m_wanting = 0;
};

AnimationClock *&installedClock()
{
    static AnimationClock *clock = nullptr;
    return clock;
}

} // namespace

AnimationClock &AnimationClock::shared()
{
    if (AnimationClock *clock = installedClock())
        return *clock;
    static SystemAnimationClock *system = new SystemAnimationClock; // lives for the process
    return *system;
}

void AnimationClock::setSharedForTesting(AnimationClock *clock)
{
    installedClock() = clock;
}

void ManualAnimationClock::advance(double seconds)
{
    m_now += seconds;
    Q_EMIT ticked();
}

} // namespace sayvelo
