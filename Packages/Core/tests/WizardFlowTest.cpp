// Moves of the wizard position.
#include <Core/WizardFlow.hpp>

#include <gtest/gtest.h>

#include <string>

namespace sayvelo {
namespace {

// Checks that the position in a list of steps stays within its bounds, whether it is set at
// construction, moved one step at a time or jumped to a step's value. Nothing wraps around or
// fails: a move that cannot be made leaves the position alone.
TEST(WizardFlow, InitialIndexIsClamped)
{
    const std::vector<int> seven = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(WizardFlow<int>(seven, -3).currentIndex(), 0);
    EXPECT_EQ(WizardFlow<int>(seven, 99).currentIndex(), 6);
    EXPECT_EQ(WizardFlow<int>(seven, 4).current(), 4);
}

TEST(WizardFlow, SingleStepIsFirstAndLast)
{
    WizardFlow<std::string> flow({"only"}, 0);
    EXPECT_TRUE(flow.isFirst());
    EXPECT_TRUE(flow.isLast());
    // At an end, both moves return the step the flow stays on.
    EXPECT_EQ(flow.advance(), "only");
    EXPECT_EQ(flow.back(), "only");
    EXPECT_EQ(flow.currentIndex(), 0);
}

TEST(WizardFlow, AdvanceAndBackStopAtTheEnds)
{
    WizardFlow<char> flow({'a', 'b', 'c'}, 0);
    EXPECT_EQ(flow.back(), 'a');
    EXPECT_EQ(flow.advance(), 'b');
    EXPECT_EQ(flow.advance(), 'c');
    EXPECT_EQ(flow.advance(), 'c');
    EXPECT_EQ(flow.currentIndex(), 2);
    EXPECT_EQ(flow.back(), 'b');
}

TEST(WizardFlow, JumpGoesToFirstOccurrenceAndIgnoresUnknownSteps)
{
    WizardFlow<char> flow({'a', 'b', 'a', 'c'}, 2);
    flow.jump('z');
    EXPECT_EQ(flow.currentIndex(), 2);
    // The flow already stands on an 'a' at index 2, yet the jump searches from the front and lands
    // on index 0.
    flow.jump('a');
    EXPECT_EQ(flow.currentIndex(), 0);
    flow.jump('c');
    EXPECT_EQ(flow.currentIndex(), 3);
    EXPECT_EQ(flow, WizardFlow<char>({'a', 'b', 'a', 'c'}, 3));
    // Equal steps are not enough for equality; the index must match too.
    EXPECT_FALSE(flow == WizardFlow<char>({'a', 'b', 'a', 'c'}, 2));
}

} // namespace
} // namespace sayvelo
