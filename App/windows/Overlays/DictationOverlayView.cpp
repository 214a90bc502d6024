// Painting one frame of the dictation panel.
#include "Overlays/DictationOverlayView.hpp"

#include "Overlays/AudioVisualizations.hpp"
#include "Overlays/PanelImages.hpp"
#include "Overlays/SayveloPanelTheme.hpp"

#include <DesignSystem/AnimationClock.hpp>
#include <DesignSystem/Transition.hpp>

#include <QPaintEngine>
#include <QPainter>

#include <cstring>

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
constexpr double kDot = 6;
constexpr double kGap = 6;
constexpr double kWaveInset = 30;
// The widest glow stroke under the wave line, and how far the mascot may move in a frame
// (its fastest drift over the longest step, 0.088 · 0.05 of the travel, rounded up).
constexpr double kWidestGlow = 8.5;
constexpr double kMascotReach = 3;

// `picture` scaled with its aspect ratio kept to fit inside (or, filling, to cover) `box`.
QRectF scaledInto(const QSizeF &picture, const QRectF &box, Qt::AspectRatioMode mode)
{
    const QSizeF size = picture.scaled(box.size(), mode);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// The frame picture, covering the panel.
void paintFramePicture(QPainter &painter, const QRectF &bounds)
{
    const QPixmap &picture = PanelImages::frame();
    painter.drawPixmap(scaledInto(picture.size(), bounds, Qt::KeepAspectRatioByExpanding), picture,
                       QRectF(picture.rect()));
}

QRectF ribbonRect(const QRectF &bounds)
{
    return QRectF(bounds.left(), bounds.center().y() + kRibbonOffset - kRibbonHeight / 2,
                  bounds.width(), kRibbonHeight);
}

QRectF lineRect(const QRectF &bounds)
{
    return QRectF(bounds.left(), bounds.center().y() + kLineOffset - kLineHeight / 2,
                  bounds.width(), kLineHeight);
}

RibbonCurve ribbonCurve(double t, double amplitude)
{
    return RibbonCurve{-0.45 * t, amplitude, 3, kWaveInset, 60};
}

QRectF warmupDotsRect(const QRectF &bounds)
{
    const QPointF centre = bounds.center() + QPointF(0, kTitleOffset);
    return QRectF(centre.x() - 1.5 * kDot - kGap, centre.y() - kDot / 2, 3 * kDot + 2 * kGap, kDot);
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
    connect(&m_frames, &QTimer::timeout, this, [this] { update(animatedRegion()); });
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

void DictationOverlayView::setCachedPaintingForTesting(bool cached)
{
    m_cachedPainting = cached;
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

DictationOverlayView::Frame DictationOverlayView::nextFrame()
{
    Frame frame;
    frame.t = now();
    frame.mix = currentMix();
    // The mascot drifts faster while the user speaks.
    const double energy = m_visual.barMode == AudioMode::Listening ? liveEnergy(m_rms) : 0.0;
    m_drift.tick(energy, frame.t);
    const QPointF centre = QRectF(rect()).center();
    frame.mascotCentre = QPointF(centre.x() + (m_drift.progress() - 0.5) * 2 * kHalfTravel,
                                 centre.y() + kMascotOffset);
    return frame;
}

QRectF DictationOverlayView::mascotBox(QPointF centre) const
{
    return QRectF(centre - QPointF(kMascotSize.width() / 2, kMascotSize.height() / 2), kMascotSize);
}

void DictationOverlayView::paintEvent(QPaintEvent *)
{
    const Frame frame = nextFrame();
    m_lastMascotBox = mascotBox(frame.mascotCentre);
    QPainter painter(this);
    if (!m_cachedPainting) {
        paintDirect(painter, frame);
        return;
    }
    // The pixel ratio of what is painted on: the window's, or an image's when rendered into one.
    const QPaintDevice *target =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    composeCanvas(frame, target ? target->devicePixelRatio() : devicePixelRatioF());
    // Qt has clipped the painter to the region asked for; outside it the window keeps what it
    // shows.
    painter.drawImage(QPointF(0, 0), m_canvas);
}

void DictationOverlayView::paintDirect(QPainter &painter, const Frame &frame)
{
    const QRectF bounds(rect());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // 1. The frame.
    paintFramePicture(painter, bounds);

    // 2. The ribbon, which takes a new amplitude at once.
    if (frame.mix.ribbonMode) {
        painter.setOpacity(frame.mix.ribbonOpacity);
        paintAudioWave(painter, ribbonRect(bounds), m_rms, *frame.mix.ribbonMode, frame.t,
                       ribbonCurve(frame.t, m_visual.waveAmplitude));
        painter.setOpacity(1);
    }

    // 3. The wave line.
    paintGlowingWave(painter, lineRect(bounds), -0.45 * frame.t, frame.mix.lineAmplitude, 3);

    // 4. The mascot and 5. the titles, crossfading when they change.
    paintMascot(painter, frame);
    for (const auto &title : frame.mix.titles) {
        paintTitle(painter, title, frame.t);
    }
}

void DictationOverlayView::composeCanvas(const Frame &frame, double ratio)
{
    // The frame picture, scaled once, is copied in; the moving layers are drawn over it.
    const QImage &frameLayer = background(ratio);
    if (m_canvas.size() != frameLayer.size()) {
        m_canvas = QImage(frameLayer.size(), QImage::Format_ARGB32_Premultiplied);
    }
    m_canvas.setDevicePixelRatio(ratio);
    std::memcpy(m_canvas.bits(), frameLayer.constBits(), std::size_t(frameLayer.sizeInBytes()));

    const QRectF bounds(rect());
    if (frame.mix.ribbonMode) {
        rasterAudioWave(m_canvas, ribbonRect(bounds), m_rms, *frame.mix.ribbonMode, frame.t,
                        ribbonCurve(frame.t, m_visual.waveAmplitude), frame.mix.ribbonOpacity);
    }
    rasterGlowingWave(m_canvas, lineRect(bounds), -0.45 * frame.t, frame.mix.lineAmplitude, 3);

    QPainter painter(&m_canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintMascot(painter, frame);
    for (const auto &title : frame.mix.titles) {
        paintTitle(painter, title, frame.t);
    }
}

const QImage &DictationOverlayView::background(double ratio)
{
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_background.size() == pixels && m_background.devicePixelRatio() == ratio) {
        return m_background;
    }
    m_background = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_background.setDevicePixelRatio(ratio);
    m_background.fill(Qt::transparent);
    QPainter painter(&m_background);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintFramePicture(painter, QRectF(rect()));
    return m_background;
}

void DictationOverlayView::paintMascot(QPainter &painter, const Frame &frame) const
{
    const QPixmap &mascot = PanelImages::sayvelo();
    painter.drawPixmap(
        scaledInto(mascot.size(), mascotBox(frame.mascotCentre), Qt::KeepAspectRatio), mascot,
        QRectF(mascot.rect()));
}

QRegion DictationOverlayView::animatedRegion() const
{
    if (m_change->isRunning() || !m_cachedPainting || m_lastMascotBox.isEmpty()) {
        return QRegion(rect());
    }
    const QRectF bounds(rect());
    const PanelVisualMix mix = currentMix();
    QRegion moving;
    const auto add = [&moving](const QRectF &area) {
        // Antialiasing touches the pixels around what is drawn.
        moving += area.toAlignedRect().adjusted(-1, -1, 1, 1);
    };
    // Both waves run between their insets (the line's last step may pass the end by 2) and
    // swing by their amplitude around the middle of their band; the ribbon swells by up to
    // 0.42 of its height to each side, the line's widest glow by half its width.
    const double left = bounds.left() + kWaveInset - kWidestGlow / 2;
    const double width = bounds.width() - 2 * kWaveInset + 2 + kWidestGlow;
    if (mix.ribbonMode) {
        const QRectF ribbon = ribbonRect(bounds);
        const double reach = m_visual.waveAmplitude + 0.42 * ribbon.height();
        add(QRectF(left, ribbon.center().y() - reach, width, 2 * reach));
    }
    const double reach = mix.lineAmplitude + kWidestGlow / 2;
    add(QRectF(left, lineRect(bounds).center().y() - reach, width, 2 * reach));
    // A frame moves the mascot by at most a couple of pixels, however long it has been.
    add(m_lastMascotBox.adjusted(-kMascotReach, 0, kMascotReach, 0));
    for (const auto &title : mix.titles) {
        if (title.title == PanelVisual::Title::WarmupDots) {
            add(warmupDotsRect(bounds));
        }
    }
    return moving.intersected(rect());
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
        const QFontMetricsF metrics(painter.font());
        // A long message stays on the panel: it is cut with an ellipsis, never clipped.
        const double room = width() - 2 * 40;
        if (m_elided.text != title.text || m_elided.room != room) {
            m_elided = {
                title.text, room,
                metrics.elidedText(QString::fromStdString(title.text), Qt::ElideRight, room)};
        }
        const QRectF box(centre.x() - room / 2, centre.y() - metrics.height() / 2, room,
                         metrics.height());
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, m_elided.shown);
        break;
    }
    }
    painter.setOpacity(1);
}

} // namespace sayvelo
