// Reading members of outside JSON: a member of the wrong kind is nothing, never an exception.
#include <Core/JsonMembers.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using nlohmann::json;

// Parses one message holding a member of each JSON kind, then asks for members by kind and expects
// nothing back when the kind does not fit. Numbers are the one place with some leeway: a
// whole-valued fraction reads as an integer, and an integer reads as a number. The last part asks
// the same of values that are not objects at all.
TEST(JsonMembers, GiveOnlyMembersOfTheAskedKind)
{
    const auto message = json::parse(R"({
        "status": "ok", "code": 1, "big": 18446744073709551615, "whole": 12.0, "half": 2.5,
        "flag": true, "none": null, "payload": {"k": 1}, "list": [1]
    })");

    EXPECT_EQ(JsonMembers::text(message, "status"), "ok");
    EXPECT_EQ(JsonMembers::text(message, "code"), std::nullopt);
    EXPECT_EQ(JsonMembers::text(message, "none"), std::nullopt);
    EXPECT_EQ(JsonMembers::text(message, "missing"), std::nullopt);

    EXPECT_EQ(JsonMembers::integer(message, "code"), 1);
    EXPECT_EQ(JsonMembers::integer(message, "whole"), 12);
    EXPECT_EQ(JsonMembers::integer(message, "half"), std::nullopt);
    // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one; a plain
    // conversion would turn it into -1.
    EXPECT_EQ(JsonMembers::integer(message, "big"), std::nullopt);
    EXPECT_EQ(JsonMembers::integer(message, "status"), std::nullopt);

    EXPECT_EQ(JsonMembers::number(message, "half"), 2.5);
    EXPECT_EQ(JsonMembers::number(message, "code"), 1.0);
    // A boolean must not slip through as 1, nor, below, the number 1 as true.
    EXPECT_EQ(JsonMembers::number(message, "flag"), std::nullopt);

    EXPECT_EQ(JsonMembers::boolean(message, "flag"), true);
    EXPECT_EQ(JsonMembers::boolean(message, "code"), std::nullopt);

    // Must stop the test on failure, since the next line dereferences the pointer.
    ASSERT_NE(JsonMembers::object(message, "payload"), nullptr);
    EXPECT_EQ(*JsonMembers::object(message, "payload"), json({{"k", 1}}));
    EXPECT_EQ(JsonMembers::object(message, "list"), nullptr);
    // find() tells a member that is present but null from a missing one, which text() does not.
    EXPECT_NE(JsonMembers::find(message, "none"), nullptr);

    // Whatever the value is, asking for a member of something that is no object gives nothing.
    for (const auto &notAnObject : {json(1), json("text"), json::array({1}), json()}) {
        EXPECT_EQ(JsonMembers::find(notAnObject, "status"), nullptr);
        EXPECT_EQ(JsonMembers::text(notAnObject, "status"), std::nullopt);
        EXPECT_EQ(JsonMembers::integer(notAnObject, "status"), std::nullopt);
    }
}

} // namespace
} // namespace sayvelo
