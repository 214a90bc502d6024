// The value-or-error result.
#include <Core/Outcome.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sayvelo {
namespace {

TEST(Outcome, HoldsValueOrError)
{
    auto ok = Outcome<std::unique_ptr<int>, std::string>::success(std::make_unique<int>(7));
    ASSERT_TRUE(ok.hasValue());
    EXPECT_EQ(*ok.value(), 7);

    auto failed = Outcome<int, std::string>::failure("locked");
    ASSERT_FALSE(failed.hasValue());
    EXPECT_EQ(failed.error(), "locked");

    auto nothing = Outcome<void, std::string>::success();
    EXPECT_TRUE(nothing);
}

TEST(Outcome, MovingPassesTheDutyToRead)
{
    auto first = Outcome<int, std::string>::success(1);
    auto second = std::move(first);
    EXPECT_EQ(second.value(), 1);
}

#ifndef NDEBUG
TEST(OutcomeDeathTest, UnreadOutcomeAssertsInDebugBuilds)
{
    auto dropUnread = [] { (void)Outcome<int, std::string>::failure("x"); };
    EXPECT_DEATH(dropUnread(), "destroyed unread");
}
#endif

} // namespace
} // namespace sayvelo
