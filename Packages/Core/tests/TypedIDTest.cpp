// UUIDs and typed identifiers.
#include <Core/TypedID.hpp>

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace sayvelo {
namespace {

// Pins how typed identifiers behave: text is parsed in one strict shape, shown in upper case,
// compared and hashed by value, and carried through JSON as an object with a rawValue member. Most
// ids come from fixed text or Uuid::random(), whose own output is checked last.
TEST(TypedID, ParsesLowerCaseAndShowsUpperCase)
{
    const auto id = NoteID::fromString("123e4567-e89b-12d3-a456-426614174000");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->description(), "123E4567-E89B-12D3-A456-426614174000");
    EXPECT_EQ(id->rawValue().lowercaseString(), "123e4567-e89b-12d3-a456-426614174000");
}

TEST(TypedID, RejectsTextsThatAreNotUuids)
{
    // The fourth text ends in a digit that is not hexadecimal, the fifth has 13 digits in its last
    // group, and the braced one has 11.
    for (const char *text : {"", "not-a-uuid", "123e4567e89b12d3a456426614174000",
                             "123e4567-e89b-12d3-a456-42661417400g",
                             "123e4567-e89b-12d3-a456-4266141740000", "{123e4567-e89b-12d3-a456-42661417400}"}) {
        EXPECT_FALSE(NoteID::fromString(text).has_value()) << text;
    }
}

TEST(TypedID, EqualIdsHashAlike)
{
    const auto a = FolderID::fromString("00000000-0000-0000-0000-0000000000AB");
    const auto b = FolderID::fromString("00000000-0000-0000-0000-0000000000ab");
    // Stops the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(std::hash<FolderID>{}(*a), std::hash<FolderID>{}(*b));
    static_assert(!std::is_convertible_v<FolderID, NoteID>, "kinds must not mix");
}

TEST(TypedID, JsonRoundTripAndRejections)
{
    const TranscriptionID id(Uuid::random());
    const nlohmann::json json = id;
    EXPECT_EQ(json, nlohmann::json({{"rawValue", id.description()}}));
    EXPECT_EQ(json.get<TranscriptionID>(), id);
    // A missing rawValue must surface as std::invalid_argument, just like a malformed one, not as
    // the JSON library's own exception type.
    EXPECT_THROW(nlohmann::json::object().get<TranscriptionID>(), std::invalid_argument);
    EXPECT_THROW(nlohmann::json({{"rawValue", "nope"}}).get<TranscriptionID>(), std::invalid_argument);
}

TEST(Uuid, RandomIsVersion4AndUnique)
{
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto uuid = Uuid::random();
        const auto text = uuid.lowercaseString();
        // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version; index 19 opens the
        // fourth, where the variant bits 10 allow only 8, 9, a or b.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
        EXPECT_EQ(Uuid::parse(text), uuid);
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

} // namespace
} // namespace sayvelo
