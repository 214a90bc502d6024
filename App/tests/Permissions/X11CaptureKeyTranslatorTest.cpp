// X keys as the hotkey capture sees them: modifier codes, flag words and table key codes.
#include <Hotkeys/X11CaptureKeyTranslator.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace sayvelo {
namespace {

using Event = CapturedKeyEvent;
using Kind = X11CaptureKeyTranslator::Translated::Kind;

// Keysyms and the X lock bit, spelled out so the test needs no X header.
constexpr std::uint32_t kAltL = 0xffe9;
constexpr std::uint32_t kAltR = 0xffea;
constexpr std::uint32_t kAltGr = 0xfe03;
constexpr std::uint32_t kSuperL = 0xffeb;
constexpr std::uint32_t kSuperR = 0xffec;
constexpr std::uint32_t kShiftL = 0xffe1;
constexpr std::uint32_t kControlR = 0xffe4;
constexpr std::uint32_t kCapsLock = 0xffe5;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kF4 = 0xffc1;
constexpr std::uint32_t kKeypadEnter = 0xff8d;
constexpr std::uint32_t kLockMask = 0x2;

// One key event fed to the translator, with the result expected from it. When `kind` is none the
// last two fields are not compared, so the table fills them with 0.
struct Step {
    bool isPress;
    std::uint32_t keysym;
    std::uint32_t xState;
    /// None when the step must produce nothing.
    std::optional<Kind> kind;
    // For a modifier this is the modifier's own code, such as `kLeftCommand`. For a key press it
    // is the table code, for instance 2 for 'd' and 18 for '1'.
    std::uint16_t keyCode;
    // The whole flag word after the event, not just the bit that changed. With Shift and Control
    // held, F4 therefore carries both flags.
    std::uint64_t flags;
};

// The steps of a case run in order on one translator, so a later step depends on the modifiers
// that earlier steps left held.
struct TranslationCase {
    const char *name;
    std::vector<Step> steps;
};

// In the Super case both Command keys go down and the left one is released first. The flag stays
// set because the right one is still held, and it drops to 0 on the last release. The Caps Lock
// rows pass the lock bit as it was before the event, so a press with the bit set turns the flag
// off.
const TranslationCase kCases[] = {
    {"right Alt is right Option",
     {{true, kAltR, 0, Kind::FlagsChanged, Event::kRightOption, Event::kOptionFlag},
      {false, kAltR, 0, Kind::FlagsChanged, Event::kRightOption, 0}}},
    {"AltGr is right Option",
     {{true, kAltGr, 0, Kind::FlagsChanged, Event::kRightOption, Event::kOptionFlag}}},
    {"Super is Command",
     {{true, kSuperL, 0, Kind::FlagsChanged, Event::kLeftCommand, Event::kCommandFlag},
      {true, 'd', 0, Kind::KeyDown, 2, Event::kCommandFlag},
      {false, 'd', 0, std::nullopt, 0, 0},
      {true, kSuperR, 0, Kind::FlagsChanged, Event::kRightCommand, Event::kCommandFlag},
      {false, kSuperL, 0, Kind::FlagsChanged, Event::kLeftCommand, Event::kCommandFlag},
      {false, kSuperR, 0, Kind::FlagsChanged, Event::kRightCommand, 0}}},
    {"one Alt released while the other is held keeps Option",
     {{true, kAltL, 0, Kind::FlagsChanged, Event::kLeftOption, Event::kOptionFlag},
      {true, kAltR, 0, Kind::FlagsChanged, Event::kRightOption, Event::kOptionFlag},
      {false, kAltR, 0, Kind::FlagsChanged, Event::kRightOption, Event::kOptionFlag}}},
    {"table keys by their unshifted keysym",
     {{true, kShiftL, 0, Kind::FlagsChanged, Event::kLeftShift, Event::kShiftFlag},
      {true, '1', 0, Kind::KeyDown, 18, Event::kShiftFlag},
      {true, kControlR, 0, Kind::FlagsChanged, Event::kRightControl,
       Event::kShiftFlag | Event::kControlFlag},
      {true, kF4, 0, Kind::KeyDown, 118, Event::kShiftFlag | Event::kControlFlag}}},
    {"named keys",
     {{true, kEscape, 0, Kind::KeyDown, 53, 0}, {true, kKeypadEnter, 0, Kind::KeyDown, 76, 0}}},
    {"keys outside the table",
     {{true, '-', 0, Kind::KeyDown, X11CaptureKeyTranslator::kUnmappedKeyCode, 0}}},
    {"Caps Lock flips on its press",
     {{true, kCapsLock, 0, Kind::FlagsChanged, Event::kCapsLock, Event::kCapsLockFlag},
      {false, kCapsLock, kLockMask, std::nullopt, 0, 0},
      {true, 'a', kLockMask, Kind::KeyDown, 0, Event::kCapsLockFlag},
      {true, kCapsLock, kLockMask, Kind::FlagsChanged, Event::kCapsLock, 0}}},
};

TEST(X11CaptureKeyTranslator, EachKeyBecomesItsCodeAndFlagWord)
{
    for (const TranslationCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new translator for each case keeps held modifiers from leaking into the next one.
        X11CaptureKeyTranslator translator;
        for (const Step &step : c.steps) {
            const auto translated = step.isPress ? translator.keyPressed(step.keysym, step.xState)
                                                 : translator.keyReleased(step.keysym, step.xState);
            // Both sides must agree on whether there is a result before `*step.kind` is read
            // below. A mismatch ends the whole test, because the later steps would run on a state
            // that is already wrong.
            ASSERT_EQ(translated.has_value(), step.kind.has_value()) << std::hex << step.keysym;
            if (translated) {
                EXPECT_EQ(translated->kind, *step.kind);
                EXPECT_EQ(translated->event.keyCode, step.keyCode) << std::hex << step.keysym;
                EXPECT_EQ(translated->event.modifierFlags, step.flags) << std::hex << step.keysym;
            }
        }
    }
}

TEST(X11CaptureKeyTranslator, ResetForgetsHeldModifiers)
{
    X11CaptureKeyTranslator translator;
    (void)translator.keyPressed(kSuperL, 0);
    // Super was never released, so without the reset the 'd' press would still carry the Command
    // flag.
    translator.reset();
    const auto translated = translator.keyPressed('d', 0);
    // The key press must still give an event after a reset; only the modifier memory is gone.
    ASSERT_TRUE(translated);
    EXPECT_EQ(translated->event.modifierFlags, 0U);
}

} // namespace
} // namespace sayvelo
