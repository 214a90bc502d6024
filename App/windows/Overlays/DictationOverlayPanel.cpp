// Placement and fades of the dictation panel.
#include "Overlays/DictationOverlayPanel.hpp"

#include "Overlays/DictationOverlayViewContainer.hpp"
#include "Overlays/FloatingPanel.hpp"

#include <DesignSystem/AnimationClock.hpp>
#include <DesignSystem/Shapes.hpp>
#include <Overlays/OverlayGeometry.hpp>

#include <QEasingCurve>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace sayvelo {

namespace {

constexpr double kFadeInSeconds = 0.25;
constexpr double kFadeOutSeconds = 0.3;

QEasingCurve cubicBezier(QPointF c1, QPointF c2)
{
    // The spline starts at (0, 0) and must end at (1, 1), so one segment with two control points
    // describes the whole curve.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

const QEasingCurve &easeOut()
{
    static const QEasingCurve curve = cubicBezier({0, 0}, {0.58, 1});
    return curve;
}

const QEasingCurve &easeIn()
{
    static const QEasingCurve curve = cubicBezier({0.42, 0}, {1, 1});
    return curve;
}

} // namespace

DictationOverlayPanel::DictationOverlayPanel(AnimationClock *clock)
    : m_clock(clock ? *clock : AnimationClock::shared()),
      m_panel(std::make_unique<FloatingPanel>(QSize(int(kDictationPanelWidth),
                                                    int(kDictationPanelHeight))))
{
    m_panel->setObjectName("dictationPanel");
    m_panel->setContentShape(capsulePath(QRectF(m_panel->rect())));
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
}

DictationOverlayPanel::~DictationOverlayPanel()
{
    // The clock is only referenced and may outlive the panel, so its tick request has to be given
    // back here.
    stopTicks();
}

bool DictationOverlayPanel::isVisible() const
{
    return m_panel->isVisible();
}

void DictationOverlayPanel::show()
{
    if (m_panel->isVisible()) {
        // A new dictation during the fade-out keeps the panel: it comes back where it stands.
        if (m_fade == Fade::Out) {
            startFade(Fade::In);
        }
        return;
    }
    position();
    // Made transparent before it is ordered in, so it does not flash at full opacity, and before
    // `startFade`, which takes the current opacity as its starting point.
    m_panel->setWindowOpacity(0);
    m_panel->orderFrontRegardless();
    startFade(Fade::In);
}

void DictationOverlayPanel::hide()
{
    // A repeated call during the fade-out would restart it with its full duration and keep the
    // panel up longer.
    if (!m_panel->isVisible() || m_fade == Fade::Out) {
        return;
    }
    startFade(Fade::Out);
}

void DictationOverlayPanel::setContent(QWidget *content)
{
    m_panel->layout()->addWidget(content);
}

void DictationOverlayPanel::showDictation(DictationCoordinator &coordinator)
{
    // The view gets the panel's own clock, so its animations and the fades run on the same time.
    setContent(new DictationOverlayViewContainer(coordinator, nullptr, &m_clock));
}

void DictationOverlayPanel::position()
{
    QScreen *screen = screenContainingMouseCursor();
    if (!screen) {
        // Without a screen the panel stays where it last was, and `show` still brings it up.
        return;
    }
    const QRect area = screen->availableGeometry();
    const OverlayPoint origin = dictationPanelOrigin(
        {double(area.x()), double(area.y()), double(area.width()), double(area.height())},
        m_panel->width(), m_panel->height());
    m_panel->move(int(origin.x), int(origin.y));
}

void DictationOverlayPanel::startFade(Fade fade)
{
    m_fade = fade;
    // Starting from the present opacity lets a reversed fade continue without a jump: turned round
    // at 0.4, it rises from 0.4 to 1 over the full 0.25 s.
    m_fadeFrom = m_panel->windowOpacity();
    m_fadeStart = m_clock.nowSeconds();
    // A fade that replaces a running one keeps its connection, so each request for ticks is
    // matched by exactly one release in `stopTicks`.
    if (!m_tickConnection) {
        m_tickConnection = connect(&m_clock, &AnimationClock::ticked, this, [this] { onTick(); });
        m_clock.requestTicks(true);
    }
}

void DictationOverlayPanel::onTick()
{
    const double duration = m_fade == Fade::In ? kFadeInSeconds : kFadeOutSeconds;
    // Progress comes from elapsed time, not from a tick count, and is clamped so that a late tick
    // lands exactly on the final opacity.
    const double progress = std::clamp((m_clock.nowSeconds() - m_fadeStart) / duration, 0.0, 1.0);
    if (m_fade == Fade::In) {
        m_panel->setWindowOpacity(m_fadeFrom + (1 - m_fadeFrom) * easeOut().valueForProgress(progress));
    } else {
        m_panel->setWindowOpacity(m_fadeFrom * (1 - easeIn().valueForProgress(progress)));
    }
    if (progress < 1) {
        return;
    }
    // Kept aside because `stopTicks` resets `m_fade`.
    const Fade finished = m_fade;
    stopTicks();
    if (finished == Fade::Out) {
        // The panel is ordered out before its opacity returns to 1; the other way round it would
        // flash up once more.
        m_panel->orderOut();
        m_panel->setWindowOpacity(1);
    }
}

void DictationOverlayPanel::stopTicks()
{
    m_fade = Fade::None;
    // Does nothing further when no ticks were requested, so the destructor can call it whether or
    // not a fade is running.
    if (m_tickConnection) {
        disconnect(m_tickConnection);
        m_tickConnection = {};
        m_clock.requestTicks(false);
    }
}

} // namespace sayvelo
