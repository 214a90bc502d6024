// An animated number.
#include "DesignSystem/Transition.hpp"
#include "DesignSystem/AnimationClock.hpp"

namespace sayvelo {

// Moves a number towards a target and emits valueChanged when it changes. animateTo records the
// start value, target and time and starts listening to the clock; onTick works out the value from
// the elapsed time until the motion ends. The m_running flag pairs each request for ticks with one
// release in stop.
Transition::Transition(double initial, QObject *parent, AnimationClock *clock)
    : QObject(parent), m_clock(clock ? *clock : AnimationClock::shared()), m_value(initial),
      m_from(initial), m_to(initial)
{
}

Transition::~Transition()
{
    stop();
}

void Transition::animateTo(double target, const Motion &motion)
{
    // A running transition must go on even if it is just passing the target.
    if (!m_running && target == m_value)
        return;
    m_motion = motion;
    m_from = m_value;
    m_to = target;
    m_start = m_clock.nowSeconds();
    if (!m_running) {
        m_running = true;
        // Only running transitions listen, so a tick costs nothing for idle widgets.
        m_tickConnection = connect(&m_clock, &AnimationClock::ticked, this, &Transition::onTick);
        m_clock.requestTicks(true);
    }
    if (motionDuration(motion) <= 0) {
        stop();
        assign(target);
    }
}

void Transition::setValue(double value)
{
    stop();
    m_from = m_to = value;
    assign(value);
}

void Transition::onTick()
{
    if (!m_running)
        return;
    const double elapsed = m_clock.nowSeconds() - m_start;
    const double position = motionPosition(m_motion, elapsed);
    // Both tests are needed, since a spring passes 1 before it has settled.
    if (position >= 1 && elapsed >= motionDuration(m_motion)) {
        stop();
        assign(m_to);
        return;
    }
    assign(m_from + (m_to - m_from) * position);
}

void Transition::stop()
{
    if (!m_running)
        return;
    m_running = false;
    disconnect(m_tickConnection);
    m_clock.requestTicks(false);
}

void Transition::assign(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged(value);
}

} // namespace sayvelo
