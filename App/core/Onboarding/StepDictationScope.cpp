// Paste suppression and the panel of a wizard step that dictates.
#include "Onboarding/StepDictationScope.hpp"

#include "Dictation/DictationCoordinator.hpp"

namespace sayvelo {

StepDictationScope::StepDictationScope(DictationCoordinator &coordinator)
    : m_coordinator(coordinator)
{
    m_coordinator.setSuppressPaste(true);
}

StepDictationScope::~StepDictationScope()
{
    m_coordinator.setSuppressPaste(false);
    // A failed try keeps its panel up with the reason until the next press. Off the step that
    // reason has no place any more, and the next step may clear the error without taking the
    // panel down (registering the hotkey again does), which left an empty panel on screen.
    m_coordinator.hidePanelUnlessDictating();
}

} // namespace sayvelo
