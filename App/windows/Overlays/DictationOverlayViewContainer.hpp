// Connects the dictation coordinator to the panel view.
#pragma once

#include <QWidget>

namespace sayvelo {

class AnimationClock;
class DictationCoordinator;
class DictationOverlayView;

/// The dictation panel's root content: hands the coordinator's state and level history to the
/// panel view whenever either changes, and nothing else (a new transcribed text alone, for
/// one, repaints nothing). Main thread only; owned by the dictation panel. The coordinator may
/// outlive it: later notifications find the container gone and do nothing.
class DictationOverlayViewContainer : public QWidget {
    Q_OBJECT
public:
    explicit DictationOverlayViewContainer(DictationCoordinator &coordinator,
                                           QWidget *parent = nullptr,
                                           AnimationClock *clock = nullptr);

    DictationOverlayView &view() const { return *m_view; }

private:
    DictationOverlayView *m_view;
};

} // namespace sayvelo
