// The dictation panel: placed under the pointer, faded in while a dictation runs, faded out after.
#pragma once

#include <App/AppPlatform.hpp>
#include <Dictation/DictationOverlay.hpp>

#include <QObject>

#include <memory>

namespace sayvelo {

class AnimationClock;
class DictationCoordinator;
class FloatingPanel;

/// The 540 × 82 floating panel the dictation coordinator brings up and takes down. `show`
/// places the panel centred at the bottom of the available area of the screen under the
/// pointer (80 above its bottom) and fades it in over 0.25 s (ease-out); a panel already up is
/// neither moved nor faded again, and one that is fading out fades back in where it stands.
/// `hide` fades it out over 0.3 s (ease-in), then hides it and sets its opacity back to 1.
/// Fades run on `clock` (the shared animation clock by default). Main thread only; owned by
/// the composition root for the whole run.
class DictationOverlayPanel final : public QObject, public AppSurface, public DictationOverlay {
    Q_OBJECT
public:
    explicit DictationOverlayPanel(AnimationClock *clock = nullptr);
    ~DictationOverlayPanel() override;

    /// Whether the panel is ordered in (also while it fades out).
    bool isVisible() const override;
    void show() override;
    void hide() override;

    /// Puts `content` (owned by the panel from now on) over the whole panel.
    void setContent(QWidget *content);
    /// Shows `coordinator`'s state and levels on the panel, for the whole run.
    void showDictation(DictationCoordinator &coordinator);
    FloatingPanel &panel() const { return *m_panel; }
    /// Whether a fade is running.
    bool isFading() const { return m_fade != Fade::None; }

private:
    enum class Fade { None, In, Out };

    void position();
    void startFade(Fade fade);
    void onTick();
    void stopTicks();

    AnimationClock &m_clock;
    std::unique_ptr<FloatingPanel> m_panel;
    Fade m_fade = Fade::None;
    double m_fadeFrom = 0;
    double m_fadeStart = 0;
    QMetaObject::Connection m_tickConnection;
};

} // namespace sayvelo
