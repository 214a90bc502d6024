// The quick-actions state table.
#include "Home/QuickActionsModel.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {

// Maps a dictation state to the label, dot and button of the tray panel, and links the panel to
// the dictation control. The model holds no copy of the state: an observer on the control passes
// changes on to `onChanged`, and `presentation()` reads the control's current state on each call.
QuickActionsPresentation QuickActionsPresentation::of(const DictationState &state)
{
    // The running states share the button's title and style, so only the label and dot colour
    // differ between them.
    const auto stop = [](std::string label, StateDotColor color) {
        return QuickActionsPresentation{std::move(label), color, "Stop dictation",
                                        DictationButtonStyle::Destructive};
    };
    switch (state.kind()) {
    case DictationState::Kind::Idle:
        return {"Ready", StateDotColor::Muted, "Start dictation", DictationButtonStyle::Primary};
    case DictationState::Kind::WarmingUp:
        return stop("Starting\u2026", StateDotColor::Muted);
    case DictationState::Kind::Recording:
        return stop("Recording\u2026", StateDotColor::Recording);
    case DictationState::Kind::Streaming:
        return stop("Streaming\u2026", StateDotColor::Recording);
    case DictationState::Kind::Transcribing:
        return stop("Transcribing\u2026", StateDotColor::Accent);
    case DictationState::Kind::Pasting:
        return stop("Pasting\u2026", StateDotColor::SayveloDeep);
    case DictationState::Kind::Error:
        // Pressing the button in this state begins a new dictation, so it says so.
        return {"Error: " + state.message(), StateDotColor::Recording, "Start dictation",
                DictationButtonStyle::Primary};
    }
    SAYVELO_UNREACHABLE("unknown dictation state");
}

QuickActionsModel::QuickActionsModel(DictationControl &control)
    : m_control(control), m_observer(control.addStateObserver([this] {
          // Looked up at each change, so `onChanged` may be set after construction and is skipped
          // while unset.
          if (onChanged) {
              onChanged();
          }
      }))
{
}

// The observer captures `this`, so it must be removed before the model goes.
QuickActionsModel::~QuickActionsModel() { m_control.removeStateObserver(m_observer); }

QuickActionsPresentation QuickActionsModel::presentation() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return QuickActionsPresentation::of(m_control.state());
}

void QuickActionsModel::toggleDictation() { m_control.toggle(); }

std::string QuickActionsModel::versionText(const std::optional<std::string> &shortVersion)
{
    return shortVersion ? "v" + *shortVersion : std::string();
}

} // namespace sayvelo
