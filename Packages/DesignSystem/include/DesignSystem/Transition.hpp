// One animated number that glides to its targets along a Motion.
#pragma once

#include "DesignSystem/Motion.hpp"

#include <QObject>

namespace sayvelo {

class AnimationClock;

/// A value that moves from where it is to a target along a timing curve, ticked by an
/// AnimationClock; widgets keep one per animated property (hover, focus, knob position) and
/// repaint on `valueChanged`. Main thread only; owned by its Qt parent.
class Transition : public QObject {
    Q_OBJECT
public:
    /// Starts at `initial`, ticked by `clock` (the shared clock when null).
    explicit Transition(double initial, QObject *parent = nullptr, AnimationClock *clock = nullptr);
    ~Transition() override;

    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isRunning() const { return m_running; }

    /// Glides from the current value to `target` along `motion`. Retargeting a running
    /// transition starts the new glide from where it stands.
    void animateTo(double target, const Motion &motion);
    /// Jumps to `value` at once, stopping any glide (changes made elsewhere are not animated).
    void setValue(double value);

Q_SIGNALS:
    void valueChanged(double value);

private:
    void onTick();
    void stop();
    void assign(double value);

    AnimationClock &m_clock;
    Motion m_motion;
    double m_value = 0;
    double m_from = 0;
    double m_to = 0;
    double m_start = 0;
    bool m_running = false;
    QMetaObject::Connection m_tickConnection;
};

} // namespace sayvelo
