// Tests of the hotkey ids, events, activation modes and error texts.
#include <HotkeyKit/ActivationMode.hpp>
#include <HotkeyKit/HotkeyError.hpp>
#include <HotkeyKit/HotkeyEvent.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks the hotkey value types on their own, without a registry or a display: the tests build
// errors, modes and events, then compare their texts, raw values and equality. They share no
// state, so their order doesn't matter.
TEST(HotkeyError, UserMessages)
{
    EXPECT_EQ(HotkeyError::comboAlreadyTaken("opt+space").userMessage(),
              "opt+space is already used by another app. Pick a different combo.");
    EXPECT_EQ(HotkeyError::registrationFailed("x").userMessage(), "Failed to register hotkey: x");
    EXPECT_EQ(HotkeyError::comboNotYetSupported().userMessage(),
              "Key-combo hotkeys aren't supported in this build.");
    EXPECT_EQ(HotkeyError::comboAlreadyTaken("a"), HotkeyError::comboAlreadyTaken("a"));
    // Equality has to cover the combo text as well as the kind of error, since these two differ
    // only in "a" and "b".
    EXPECT_FALSE(HotkeyError::comboAlreadyTaken("a") == HotkeyError::comboAlreadyTaken("b"));
}

TEST(ActivationMode, ParsesOnlyTheExactTexts)
{
    EXPECT_EQ(activationModeFromRawValue("tap"), ActivationMode::Tap);
    EXPECT_EQ(activationModeFromRawValue("push"), ActivationMode::Push);
    // Near misses show that matching neither folds case nor trims: "TAP" and " tap" both give
    // nullopt, as does the empty text.
    for (const char *text : {"Push", "TAP", "", " tap"}) {
        EXPECT_EQ(activationModeFromRawValue(text), std::nullopt) << text;
    }
    EXPECT_EQ(rawValue(ActivationMode::Tap), "tap");
}

TEST(HotkeyEvent, PressAndReleaseOfOneIdDiffer)
{
    const auto pressed = HotkeyEvent::pressed(HotkeyID::dictation());
    const auto released = HotkeyEvent::released(HotkeyID::dictation());
    EXPECT_NE(pressed, released);
    EXPECT_EQ(pressed.id.rawValue(), "dictation");
    EXPECT_EQ(released.id.rawValue(), "dictation");
    // An id built from the same text equals the predefined one.
    EXPECT_EQ(pressed, HotkeyEvent::pressed(HotkeyID("dictation")));
    EXPECT_NE(HotkeyID("Dictation"), HotkeyID::dictation());
}

} // namespace
} // namespace sayvelo
