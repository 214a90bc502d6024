// The on/off switch.
#include "DesignSystem/TesmarToggle.hpp"
#include "DesignAccessibility.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/ShadowPainter.hpp"
#include "DesignSystem/Shapes.hpp"
#include "DesignSystem/Transition.hpp"
#include "PaintHelpers.hpp"

#include <QPainter>

namespace sayvelo {

namespace {

// Draws a switch whose knob place and track colours follow one transition from 0 (off) to 1 (on).
// A click goes through nextCheckState, which raises m_springNext so that onToggled moves the knob
// with a spring; a setChecked call from code finds the flag down and the knob jumps. Both ways end
// in isOnChanged.
constexpr Spring kToggleSpring{0.28, 0.78};

} // namespace

TesmarToggle::TesmarToggle(const QString &accessibilityLabel, QWidget *parent)
    : QAbstractButton(parent)
{
    installDesignAccessibility();
    setCheckable(true);
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(accessibilityLabel);
    m_position = new Transition(0, this);
    connect(m_position, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::toggled, this, &TesmarToggle::onToggled);
}

void TesmarToggle::nextCheckState()
{
    // The base call emits toggled before it returns, so onToggled runs while the flag is up.
    // Lowering it afterwards keeps a later change from code from being animated.
    m_springNext = true;
    QAbstractButton::nextCheckState();
    m_springNext = false;
}

void TesmarToggle::onToggled(bool on)
{
    if (m_springNext)
        m_position->animateTo(on ? 1 : 0, kToggleSpring);
    else
        m_position->setValue(on ? 1 : 0);
    update();
    Q_EMIT isOnChanged(on);
}

QRectF TesmarToggle::knobRect() const
{
    // At 1 the knob's right edge is kKnobInset away from the right side, mirroring its place at 0.
    // The spring runs slightly past 1, which takes the knob briefly beyond that place.
    const double travel = kWidth - 2 * kKnobInset - kKnobDiameter;
    return QRectF(kKnobInset + travel * m_position->value(), kKnobInset, kKnobDiameter,
                  kKnobDiameter);
}

QColor TesmarToggle::trackColor() const
{
    return mixColors(SayveloColor::paperElevated, SayveloColor::accent, m_position->value());
}

QColor TesmarToggle::trackBorderColor() const
{
    return mixColors(SayveloColor::hairline, SayveloColor::accent, m_position->value());
}

bool TesmarToggle::hitButton(const QPoint &pos) const
{
    return capsulePath(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void TesmarToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = capsulePath(track);
    painter.fillPath(shape, trackColor());
    painter.strokePath(shape, outlinePen(trackBorderColor(), 1));

    const QRectF knob = knobRect();
    // The shadow is painted first so that the knob covers its middle.
    paintShadow(painter, knob, kKnobDiameter / 2.0, ShadowStyle{{0.18, 1.5, 1}, {}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);

    if (hasFocus())
        painter.strokePath(shape, outlinePen(SayveloColor::accent.withOpacity(0.5), 1.5));
}

} // namespace sayvelo
