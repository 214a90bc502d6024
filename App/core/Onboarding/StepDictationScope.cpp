// Paste suppression and the panel of a wizard step that dictates.
#include "Onboarding/StepDictationScope.hpp"

#include "Dictation/DictationCoordinator.hpp"
#include "Dictation/DictationOverlay.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {
namespace {

/// Whether a dictation is under way, which keeps the panel it shows.
bool isRunning(const DictationState &state)
{
    using Kind = DictationState::Kind;
    switch (state.kind()) {
    case Kind::Idle:
    case Kind::Error:
        return false;
    case Kind::WarmingUp:
    case Kind::Recording:
    case Kind::Streaming:
    case Kind::Transcribing:
    case Kind::Pasting:
        return true;
    }
    SAYVELO_UNREACHABLE("unknown dictation state");
}

} // namespace

StepDictationScope::StepDictationScope(DictationCoordinator &coordinator, DictationOverlay &panel)
    : m_coordinator(coordinator), m_panel(panel)
{
    m_coordinator.setSuppressPaste(true);
}

StepDictationScope::~StepDictationScope()
{
    m_coordinator.setSuppressPaste(false);
    // A failed try keeps its panel up with the reason until the next press. Off the step that
    // reason has no place any more, and the next step may clear the error without taking the
    // panel down (registering the hotkey again does), which left an empty panel on screen.
    if (!isRunning(m_coordinator.state())) {
        m_panel.hide();
    }
}

} // namespace sayvelo
