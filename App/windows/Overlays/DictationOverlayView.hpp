// The dictation panel's content: frame, audio ribbon, wave line, drifting mascot and title.
#pragma once

#include <Dictation/DictationState.hpp>
#include <Overlays/PanelVisual.hpp>

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

namespace sayvelo {

class AnimationClock;
class Transition;

/// Paints, bottom to top: the frame picture, the audio ribbon (while listening or
/// transcribing), the glowing wave line, the mascot drifting along it (faster while the user
/// speaks) and the title ("Listening", "Transcribing…", an error message, or three pulsing
/// dots while warming up). A change of look fades the ribbon and title and eases the line's
/// amplitude over 0.35 s. Repaints every 16 ms while it is on screen, and not otherwise: only
/// the parts that move (the wave, the ribbon, the mascot, pulsing dots), the rest of the panel
/// staying as painted. The frame picture is scaled once per size and pixel ratio, and the
/// wave and ribbon are rasterised by `CoverageMask` into a panel-sized image that is then
/// copied to the window. Main thread only; owned by its Qt parent.
class DictationOverlayView : public QWidget {
    Q_OBJECT
public:
    /// Animations and time run on `clock` (the shared animation clock by default).
    explicit DictationOverlayView(QWidget *parent = nullptr, AnimationClock *clock = nullptr);

    void setState(const DictationState &state);
    void setRms(std::vector<float> rms);
    const DictationState &state() const { return m_state; }
    const std::vector<float> &rms() const { return m_rms; }
    /// Counts the changes of state and levels that asked for a repaint.
    int inputRevision() const { return m_inputRevision; }
    /// Whether the frame timer runs.
    bool isAnimating() const { return m_frames.isActive(); }
    /// What a frame painted now shows of the looks: the titles at their opacities, the ribbon
    /// and the line's amplitude, part-way through a change of look.
    PanelVisualMix currentMix() const;

    /// What the next frame repaints: the whole panel during a change of look, otherwise the
    /// bands of the wave and ribbon, the mascot where it is and may move to, and the dots.
    QRegion animatedRegion() const;

    /// Paints as if the clock read `seconds`, with every transition finished.
    void freezeTimeForTesting(double seconds);
    /// Off: every layer is painted with QPainter on every frame, nothing cached (the reference
    /// the cached painting is compared with).
    void setCachedPaintingForTesting(bool cached);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // What one frame shows, fixed before any layer is painted.
    struct Frame {
        double t = 0;
        PanelVisualMix mix;
        QPointF mascotCentre;
    };

    double now() const;
    Frame nextFrame();
    void paintDirect(QPainter &painter, const Frame &frame);
    void composeCanvas(const Frame &frame, double ratio);
    const QImage &background(double ratio);
    void paintMascot(QPainter &painter, const Frame &frame) const;
    void paintTitle(QPainter &painter, const PanelVisualMix::TitleLayer &title, double t);
    QRectF mascotBox(QPointF centre) const;

    AnimationClock &m_clock;
    DictationState m_state = DictationState::idle();
    std::vector<float> m_rms;
    PanelVisual m_visual;
    // The look before the latest change, faded out while `m_change` runs from 0 to 1.
    PanelVisual m_previous;
    Transition *m_change;
    SayveloDrift m_drift;
    QTimer m_frames;
    std::optional<double> m_frozenTime;
    int m_inputRevision = 0;
    bool m_cachedPainting = true;
    // The frame picture scaled to the panel at the pixel ratio it was made for.
    QImage m_background;
    // The panel composed for the frame being painted, copied to the window where it changed.
    QImage m_canvas;
    QRectF m_lastMascotBox;
    // The title text cut to fit, kept while its text, font and room stay.
    struct ElidedTitle {
        std::string text;
        double room = -1;
        QString shown;
    } m_elided;
};

} // namespace sayvelo
