// Tests of the counting fake paster and the paste error texts.
#include <TextInjectionKit/FakePaster.hpp>
#include <TextInjectionKit/TextInjectionError.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sayvelo {
namespace {

// Checks that FakePaster counts its calls, both from several threads at once and when it is set to
// fail, and that each error case gives its exact user text.
TEST(FakePaster, CountsEveryCallFromEveryThreadAndFailsEachTimeWithItsError)
{
    FakePaster succeeding;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 25; ++j) {
                succeeding.invoke();
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    // 4 threads times 25 calls; a lost update in an unsynchronised counter would give less than
    // 100. The joins above make the count final.
    EXPECT_EQ(succeeding.invocationCount(), 100);

    const auto error = std::make_exception_ptr(
        TextInjectionError(TextInjectionError::Case::CgEventCreationFailed));
    FakePaster failing(error);
    for (int i = 0; i < 2; ++i) {
        try {
            failing.invoke();
            ADD_FAILURE() << "did not fail";
        } catch (...) {
            // Exception pointers are equal only when they refer to the same exception object, so
            // an equal-looking new error would not pass.
            EXPECT_EQ(std::current_exception(), error);
        }
    }
    // Calls that throw are counted as well.
    EXPECT_EQ(failing.invocationCount(), 2);
}

TEST(TextInjectionError, UserMessages)
{
    using Case = TextInjectionError::Case;
    EXPECT_STREQ(TextInjectionError(Case::AccessibilityDenied).userMessage(),
                 "Sayvelo needs Accessibility permission to paste at your cursor.");
    EXPECT_STREQ(TextInjectionError(Case::CgEventCreationFailed).userMessage(),
                 "Couldn't create keystroke event.");
    EXPECT_STREQ(TextInjectionError(Case::EmptyText).userMessage(), "Nothing to paste.");
}

} // namespace
} // namespace sayvelo
