// The turning arc shown while a screen is being prepared.
#include "Main/BusyIndicator.hpp"

#include <DesignSystem/SayveloColor.hpp>

#include <QPainter>
#include <QTimer>

namespace sayvelo {

namespace {
constexpr int kDiameter = 20;
constexpr int kStepDegrees = 8;
} // namespace

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("busyIndicator"));
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Wrapping keeps the angle within 0 to 352, so it never grows: 352 + 8 becomes 0.
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(width() / 2.0 - kDiameter / 2.0, height() / 2.0 - kDiameter / 2.0,
                        kDiameter, kDiameter);
    painter.setPen(QPen(SayveloColor::hairline.color(), 2));
    painter.drawEllipse(circle);
    QPen arc(SayveloColor::muted.color(), 2);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arcs in sixteenths of a degree, anticlockwise. Negating the start makes the arc
    // turn clockwise; the span of 1440 is a quarter circle.
    painter.drawArc(circle, -m_angle * 16, 90 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

} // namespace sayvelo
