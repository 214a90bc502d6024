// The tray panel's state table, its toggle and its version footer.
#include "HomeTestDoubles.hpp"

#include <Home/QuickActionsModel.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using Style = DictationButtonStyle;
using Dot = StateDotColor;

// Checks how a dictation state becomes the panel's label, dot and button, and how the model passes
// toggles on and state changes back. The table compares whole presentations, so a change to one
// field of a state fails its row. Only idle and error offer to start; the states in between offer
// to stop. The model tests use a control that merely counts toggles, so the state moves only when
// a test sets it.
TEST(QuickActionsPresentation, EachStateHasItsLabelDotAndButton)
{
    struct Case {
        DictationState state;
        QuickActionsPresentation expected;
    };
    const Case cases[] = {
        {DictationState::idle(), {"Ready", Dot::Muted, "Start dictation", Style::Primary}},
        {DictationState::warmingUp(),
         {"Starting\u2026", Dot::Muted, "Stop dictation", Style::Destructive}},
        {DictationState::recording(),
         {"Recording\u2026", Dot::Recording, "Stop dictation", Style::Destructive}},
        {DictationState::streaming("partial words"),
         {"Streaming\u2026", Dot::Recording, "Stop dictation", Style::Destructive}},
        {DictationState::transcribing(),
         {"Transcribing\u2026", Dot::Accent, "Stop dictation", Style::Destructive}},
        {DictationState::pasting(),
         {"Pasting\u2026", Dot::SayveloDeep, "Stop dictation", Style::Destructive}},
        // Pressing the button after a failure begins a new dictation, and says so.
        {DictationState::error("Microphone unavailable"),
         {"Error: Microphone unavailable", Dot::Recording, "Start dictation", Style::Primary}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state.description());
        EXPECT_EQ(QuickActionsPresentation::of(c.state), c.expected);
    }
}

// The two toggles leave the fake idle, so the first change seen is the one to recording.
TEST(QuickActionsModel, FollowsTheStateAndForwardsEachToggle)
{
    test::FakeDictationControl dictation;
    int changes = 0;
    {
        // The inner scope destroys the model while the control lives on, so the later state change
        // shows whether it has unsubscribed.
        QuickActionsModel model(dictation);
        model.onChanged = [&] { ++changes; };
        model.toggleDictation();
        model.toggleDictation();
        EXPECT_EQ(dictation.toggles, 2);

        dictation.setState(DictationState::recording());
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(model.presentation().stateLabel, "Recording\u2026");
    }
    // A closed panel no longer listens.
    dictation.setState(DictationState::idle());
    EXPECT_EQ(changes, 1);
}

// The "v" is added only to a version that exists; without one the footer is empty, not a lone "v".
TEST(QuickActionsModel, FooterShowsTheVersionOnlyWhenThereIsOne)
{
    EXPECT_EQ(QuickActionsModel::versionText(std::nullopt), "");
    EXPECT_EQ(QuickActionsModel::versionText("1.4.2"), "v1.4.2");
}

} // namespace
} // namespace sayvelo
