// The paste keystroke without an X display.
#include <TextInjectionKit/FastPaste.hpp>
#include <TextInjectionKit/TextInjectionError.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace sayvelo {
namespace {

TEST(FastPaste, WithoutAnXDisplayFailsWithTheAccessError)
{
    // A Wayland-only session or a console has no DISPLAY; this process is the test's own.
    ASSERT_EQ(unsetenv("DISPLAY"), 0);
    try {
        FastPaste::paste();
        FAIL() << "pasted without a display";
    } catch (const TextInjectionError &error) {
        EXPECT_EQ(error.errorCase(), TextInjectionError::Case::AccessibilityDenied);
    }
}

} // namespace
} // namespace sayvelo
