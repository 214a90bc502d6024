// What the tray's quick-actions panel shows for each dictation state, and its commands.
#pragma once

#include "Dictation/DictationState.hpp"
#include "Home/DictationControl.hpp"

#include <Core/Assert.hpp>

#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

/// The colour of the state dot, named after the palette's tokens.
enum class StateDotColor { Muted, Recording, Accent, SayveloDeep };
/// The look of the dictation button.
enum class DictationButtonStyle { Primary, Destructive };

/// The state row and the dictation button for one state. Plain value; any thread.
struct QuickActionsPresentation {
    std::string stateLabel;
    StateDotColor dotColor;
    std::string buttonTitle;
    DictationButtonStyle buttonStyle;

    /// "Ready" with a grey dot and "Start dictation" while idle; "Recording…" and the like with
    /// "Stop dictation" while a dictation runs; "Error: <message>" with "Start dictation" after a
    /// failure, since pressing the button then begins a new dictation.
    static QuickActionsPresentation of(const DictationState &state);
    friend bool operator==(const QuickActionsPresentation &,
                           const QuickActionsPresentation &) = default;
};

/// The panel's model: follows the dictation state and forwards the toggle. Main thread only;
/// owned by the panel; borrows the control, which must outlive it.
class QuickActionsModel {
public:
    explicit QuickActionsModel(DictationControl &control);
    ~QuickActionsModel();
    QuickActionsModel(const QuickActionsModel &) = delete;
    QuickActionsModel &operator=(const QuickActionsModel &) = delete;

    /// Runs after every change of the dictation state.
    std::function<void()> onChanged;

    QuickActionsPresentation presentation() const;
    /// The dictation button: starts the toggle without waiting for it.
    void toggleDictation();

    /// The footer's version text: "v" and the short version, empty without one.
    static std::string versionText(const std::optional<std::string> &shortVersion);

private:
    DictationControl &m_control;
    DictationControl::ObserverId m_observer;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
