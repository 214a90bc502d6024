// The coordinator's two panel inputs, passed on as plain values.
#include "Overlays/DictationOverlayViewContainer.hpp"

#include "Overlays/DictationOverlayView.hpp"

#include <Dictation/DictationCoordinator.hpp>

#include <QPointer>
#include <QVBoxLayout>

namespace sayvelo {

DictationOverlayViewContainer::DictationOverlayViewContainer(DictationCoordinator &coordinator,
                                                             QWidget *parent,
                                                             AnimationClock *clock)
    : QWidget(parent), m_view(new DictationOverlayView(this, clock))
{
    setObjectName("dictationOverlayContainer");
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setState(coordinator.state());
    m_view->setRms(coordinator.rmsHistory());
    // The coordinator keeps its observers for the whole run; this one outlives the container
    // only as a check that finds it gone.
    coordinator.addObserver([self = QPointer(this), &coordinator](DictationCoordinator::Change change) {
        if (!self) {
            return;
        }
        switch (change) {
        case DictationCoordinator::Change::State:
            self->m_view->setState(coordinator.state());
            break;
        case DictationCoordinator::Change::RmsHistory:
            self->m_view->setRms(coordinator.rmsHistory());
            break;
        case DictationCoordinator::Change::LastText:
        case DictationCoordinator::Change::SuppressPaste:
        case DictationCoordinator::Change::MicDiagnostics:
            break;
        }
    });
}

} // namespace sayvelo
