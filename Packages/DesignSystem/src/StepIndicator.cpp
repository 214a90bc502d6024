// The progress dots.
#include "DesignSystem/StepIndicator.hpp"
#include "DesignSystem/Transition.hpp"
#include "PaintHelpers.hpp"

#include <QPainter>

#include <algorithm>

namespace sayvelo {

namespace {
constexpr int kDot = 7;
constexpr int kGap = 4;
} // namespace

// A negative total becomes 0, while the current step is kept as given: a step below 0 lights no
// dot, and one past the end lights them all.
StepIndicator::StepIndicator(int totalSteps, int currentStep, QWidget *parent)
    : QWidget(parent), m_totalSteps(std::max(0, totalSteps)), m_currentStep(currentStep)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_position = new Transition(currentStep, this);
    connect(m_position, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
}

void StepIndicator::setCurrentStep(int step)
{
    if (step == m_currentStep)
        return;
    m_currentStep = step;
    // The position moves through fractional values, and dotColor turns each of them into a blend.
    m_position->animateTo(step, EaseInOut{0.2});
    update();
}

QColor StepIndicator::dotColor(int index) const
{
    const QColor accent = palette().color(QPalette::Highlight);
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(faint.alphaF() * 0.5f * 0.25f);
    // Dot i is lit once the position reaches i; in between it cross-fades.
    const double lit = std::clamp(m_position->value() - index + 1, 0.0, 1.0);
    return mixColors(faint, accent, lit);
}

QSize StepIndicator::sizeHint() const
{
    // Handled apart because the formula below would give a width of -4. Five steps give 5 * 7 + 4
    // * 4 = 51, with no gap after the last dot.
    if (m_totalSteps == 0)
        return QSize(0, kDot);
    return QSize(m_totalSteps * kDot + (m_totalSteps - 1) * kGap, kDot);
}

void StepIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double top = (height() - kDot) / 2.0;
    for (int i = 0; i < m_totalSteps; ++i) {
        painter.setBrush(dotColor(i));
        painter.drawEllipse(QRectF(i * (kDot + kGap), top, kDot, kDot));
    }
}

} // namespace sayvelo
