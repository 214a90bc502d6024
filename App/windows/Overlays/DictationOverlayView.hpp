// The dictation panel's content: frame, audio ribbon, wave line, drifting mascot and title.
#pragma once

#include <Dictation/DictationState.hpp>
#include <Overlays/PanelVisual.hpp>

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
/// amplitude over 0.35 s. Repaints every 16 ms while it is on screen, and not otherwise.
/// Main thread only; owned by its Qt parent.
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

    /// Paints as if the clock read `seconds`, with every transition finished.
    void freezeTimeForTesting(double seconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double now() const;
    void paintTitle(QPainter &painter, const PanelVisualMix::TitleLayer &title, double t);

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
};

} // namespace sayvelo
