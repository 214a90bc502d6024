// The profile popover's name, initials and header over e-mail addresses.
#include "Account/ProfileCard.hpp"

#include "AccountTestSupport.hpp"

#include <Shell/SidebarText.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks the texts derived from a session's e-mail address, first the display name and the
// sidebar's initials over one table of addresses, then the whole popover header with and without
// an address.
TEST(ProfileCard, NamesAndInitialsFromTheAddress)
{
    struct Case {
        const char *email;
        const char *name;
        const char *initials;
    };
    // Dots separate name parts, and a doubled dot adds no empty one. Two or more parts give the
    // initials of the first two, so mary.ann.smith becomes MA; a single part gives its first two
    // characters, so jdoe becomes JD. With nothing before the @ the domain is used instead.
    const Case cases[] = {
        {"john.doe@example.com", "John Doe", "JD"},
        {"jdoe@example.com", "Jdoe", "JD"},
        {"a@example.com", "A", "A"},
        {"mary.ann.smith@example.com", "Mary Ann Smith", "MA"},
        {"JOHN.DOE@example.com", "John Doe", "JD"},
        {"first..last@example.com", "First Last", "FL"},
        {"@example.com", "Example Com", "EC"},
        {"", "", ""},
        {"ß@example.com", "Ss", "SS"},
        {"😀ada@example.com", "😀Ada", "😀A"},
        {"mary-ann@example.com", "Mary-Ann", "MA"},
        {".jane@example.com", ".Jane", ".J"},
        {"@@@", "@@@", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ProfileCard::displayName(c.email), c.name) << c.email;
        EXPECT_EQ(initialsFromEmail(std::string(c.email)), c.initials) << c.email;
    }
}

TEST(ProfileCard, HeaderForEachKindOfSession)
{
    const ProfileHeader signedOut{"", "Signed out", "Sign in to sync + use Cloud Mode", false};
    EXPECT_EQ(ProfileCard::header(std::nullopt), signedOut);
    // A session without an address must look exactly like no session.
    EXPECT_EQ(ProfileCard::header(test::accountSession(std::nullopt)), signedOut);
    EXPECT_EQ(ProfileCard::header(test::accountSession("john.doe@example.com")),
              (ProfileHeader{"JD", "John Doe", "john.doe@example.com", true}));
    // An empty address still counts as present: empty lines and the person symbol.
    EXPECT_EQ(ProfileCard::header(test::accountSession("")), (ProfileHeader{"", "", "", true}));
    EXPECT_EQ(ProfileCard::versionLine("0.1.0"), "v0.1.0");
}

} // namespace
} // namespace sayvelo
