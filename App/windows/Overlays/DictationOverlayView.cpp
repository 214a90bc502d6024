// Painting one frame of the dictation panel.
#include "Overlays/DictationOverlayView.hpp"

#include "Overlays/AudioVisualizations.hpp"
#include "Overlays/PanelImages.hpp"
#include "Overlays/SayveloPanelTheme.hpp"

#include <DesignSystem/AnimationClock.hpp>
#include <DesignSystem/Transition.hpp>

#include <QPainter>

namespace sayvelo {

namespace {

constexpr double kHalfTravel = 200;
constexpr double kChangeSeconds = 0.35;
constexpr double kRibbonHeight = 54;
constexpr double kRibbonOffset = 12;
constexpr double kLineHeight = 28;
constexpr double kLineOffset = 14;
constexpr QSizeF kMascotSize{78, 62};
constexpr double kMascotOffset = 4;
constexpr double kTitleOffset = -20;

// `picture` scaled with its aspect ratio kept to fit inside (or, filling, to cover) `box`.
QRectF scaledInto(const QSizeF &picture, const QRectF &box, Qt::AspectRatioMode mode)
{
    const QSizeF size = picture.scaled(box.size(), mode);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

} // namespace

DictationOverlayView::DictationOverlayView(QWidget *parent, AnimationClock *clock)
    : QWidget(parent), m_clock(clock ? *clock : AnimationClock::shared()),
      m_change(new Transition(1, this, &m_clock))
{
    setObjectName("dictationOverlayView");
    setAttribute(Qt::WA_TranslucentBackground);
    m_visual = panelVisual(m_state);
    m_previous = m_visual;
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void DictationOverlayView::setState(const DictationState &state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    ++m_inputRevision;
    const PanelVisual visual = panelVisual(state);
    if (!(visual == m_visual)) {
        m_previous = m_visual;
        m_visual = visual;
        m_change->setValue(0);
        m_change->animateTo(1, EaseInOut{kChangeSeconds});
    }
    update();
}

void DictationOverlayView::setRms(std::vector<float> rms)
{
    if (rms == m_rms) {
        return;
    }
    m_rms = std::move(rms);
    ++m_inputRevision;
    update();
}

void DictationOverlayView::freezeTimeForTesting(double seconds)
{
    m_frozenTime = seconds;
    m_change->setValue(1);
    update();
}

PanelVisualMix DictationOverlayView::currentMix() const
{
    return mixPanelVisuals(m_previous, m_visual, m_change->value());
}

double DictationOverlayView::now() const
{
    return m_frozenTime ? *m_frozenTime : m_clock.nowSeconds();
}

void DictationOverlayView::showEvent(QShowEvent *event)
{
    m_frames.start();
    QWidget::showEvent(event);
}

void DictationOverlayView::hideEvent(QHideEvent *event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}

void DictationOverlayView::paintEvent(QPaintEvent *)
{
    const double t = now();
    const QRectF bounds(rect());
    const QPointF centre = bounds.center();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // 1. The frame, covering the panel.
    const QPixmap &frame = PanelImages::frame();
    painter.drawPixmap(scaledInto(frame.size(), bounds, Qt::KeepAspectRatioByExpanding),
                       frame, QRectF(frame.rect()));

    const PanelVisualMix mix = currentMix();

    // 2. The ribbon, which takes a new amplitude at once.
    if (mix.ribbonMode) {
        const QRectF ribbon(bounds.left(), centre.y() + kRibbonOffset - kRibbonHeight / 2,
                            bounds.width(), kRibbonHeight);
        painter.setOpacity(mix.ribbonOpacity);
        paintAudioWave(painter, ribbon, m_rms, *mix.ribbonMode, t,
                       RibbonCurve{-0.45 * t, m_visual.waveAmplitude, 3, 30, 60});
        painter.setOpacity(1);
    }

    // 3. The wave line.
    const QRectF line(bounds.left(), centre.y() + kLineOffset - kLineHeight / 2, bounds.width(),
                      kLineHeight);
    paintGlowingWave(painter, line, -0.45 * t, mix.lineAmplitude, 3);

    // 4. The mascot, drifting faster while the user speaks.
    const double energy = m_visual.barMode == AudioMode::Listening ? liveEnergy(m_rms) : 0.0;
    m_drift.tick(energy, t);
    const QPointF mascotCentre(centre.x() + (m_drift.progress() - 0.5) * 2 * kHalfTravel,
                               centre.y() + kMascotOffset);
    const QRectF mascotBox(mascotCentre - QPointF(kMascotSize.width() / 2,
                                                  kMascotSize.height() / 2),
                           kMascotSize);
    const QPixmap &mascot = PanelImages::sayvelo();
    painter.drawPixmap(scaledInto(mascot.size(), mascotBox, Qt::KeepAspectRatio), mascot,
                       QRectF(mascot.rect()));

    // 5. The titles, crossfading when they change.
    for (const auto &title : mix.titles) {
        paintTitle(painter, title, t);
    }
}

void DictationOverlayView::paintTitle(QPainter &painter, const PanelVisualMix::TitleLayer &title,
                                      double t)
{
    const double opacity = title.opacity;
    const QPointF centre = QRectF(rect()).center() + QPointF(0, kTitleOffset);
    painter.setOpacity(opacity);
    switch (title.title) {
    case PanelVisual::Title::None:
        break;
    case PanelVisual::Title::WarmupDots: {
        constexpr double kDot = 6;
        constexpr double kGap = 6;
        const QColor colour = SayveloPanelTheme::titleColor();
        for (int k = 0; k < 3; ++k) {
            const double x = centre.x() + (k - 1) * (kDot + kGap);
            painter.setOpacity(opacity * warmupDotOpacity(t, k));
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(x, centre.y()), kDot / 2, kDot / 2);
        }
        break;
    }
    case PanelVisual::Title::Text: {
        painter.setFont(SayveloPanelTheme::titleFont());
        painter.setPen(SayveloPanelTheme::titleColor());
        const QString text = QString::fromStdString(title.text);
        const QFontMetricsF metrics(painter.font());
        // A long message stays on the panel: it is cut with an ellipsis, never clipped.
        const double room = width() - 2 * 40;
        const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
        const QRectF box(centre.x() - room / 2, centre.y() - metrics.height() / 2, room,
                         metrics.height());
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
        break;
    }
    }
    painter.setOpacity(1);
}

} // namespace sayvelo
