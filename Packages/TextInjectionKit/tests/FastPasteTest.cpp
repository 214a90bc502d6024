// The paste keystroke without an X display.
#include <TextInjectionKit/FastPaste.hpp>
#include <TextInjectionKit/TextInjectionError.hpp>

#include <Core/ManualClock.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace sayvelo {
namespace {

TEST(FastPaste, WithoutAnXDisplayFailsWithTheAccessError)
{
    // A Wayland-only session or a console has no DISPLAY. Put it back for the tests after.
    const char *current = std::getenv("DISPLAY");
    const std::string saved = current ? current : "";
    ASSERT_EQ(unsetenv("DISPLAY"), 0);
    ManualClock clock;
    try {
        FastPaste::paste(clock);
        ADD_FAILURE() << "pasted without a display";
    } catch (const TextInjectionError &error) {
        EXPECT_EQ(error.errorCase(), TextInjectionError::Case::AccessibilityDenied);
    }
    if (current) {
        setenv("DISPLAY", saved.c_str(), 1);
    }
}

} // namespace
} // namespace sayvelo
