// The account vocabulary: error equality, providers and session equality.
#include "SyncKit/AuthError.hpp"
#include "SyncKit/AuthSession.hpp"
#include "SyncKit/OAuthProvider.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace sayvelo {
namespace {

// Pins down the value semantics of three account types: AuthError, OAuthProvider and AuthSession.
// Errors are compared by case and text, providers are built from raw text and listed in a fixed
// order, and sessions are compared after changing one field at a time. The tests share no state;
// each builds its own values.
TEST(AuthError, EqualWhenCaseAndTextAreEqual)
{
    struct Case {
        const char *name;
        AuthError a;
        AuthError b;
        bool equal;
    };
    const Case cases[] = {
        {"same case, same text", AuthError::networkFailure("offline"),
         AuthError::networkFailure("offline"), true},
        {"same case, other text", AuthError::networkFailure("offline"),
         AuthError::networkFailure("timed out"), false},
        {"other case, same text", AuthError::networkFailure("offline"),
         AuthError::unknown("offline"), false},
        {"case without text", AuthError::invalidCredentials(), AuthError::invalidCredentials(),
         true},
        {"two cases without text", AuthError::invalidCredentials(), AuthError::emailNotConfirmed(),
         false},
        {"provider text", AuthError::oauthProviderNotEnabled("github"),
         AuthError::oauthProviderNotEnabled("google"), false},
        {"sign-out against browser failure", AuthError::signOutFailed("x"),
         AuthError::oauthFailed("x"), false},
    };
    // The trace puts the row's name into a failure message, since every row fails at the same
    // line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

TEST(AuthError, DescriptionCarriesTheReason)
{
    EXPECT_STREQ(AuthError::unknown("database is locked").what(), "database is locked");
    // The text of a network failure may stand among other words, so only its presence is checked,
    // whereas unknown gives its text back bare.
    EXPECT_NE(std::string(AuthError::networkFailure("offline").what()).find("offline"),
              std::string::npos);
}

TEST(OAuthProvider, BuiltFromItsExactRawText)
{
    EXPECT_EQ(OAuthProvider::fromRawValue("github"), OAuthProvider::github());
    EXPECT_EQ(OAuthProvider::fromRawValue("google"), OAuthProvider::google());
    // Case and trailing spaces count, and a text that matches no provider gives nullopt rather
    // than an exception.
    EXPECT_EQ(OAuthProvider::fromRawValue("Google"), std::nullopt);
    EXPECT_EQ(OAuthProvider::fromRawValue(""), std::nullopt);
    EXPECT_EQ(OAuthProvider::fromRawValue("google "), std::nullopt);

    const auto all = OAuthProvider::allCases();
    // Asserted, not just expected, because the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].rawValue(), "google");
    EXPECT_EQ(all[1].rawValue(), "github");
    EXPECT_EQ(all[2].rawValue(), "apple");
    // Three entries in the set show that no two providers compare equal.
    EXPECT_EQ(std::unordered_set<OAuthProvider>(all.begin(), all.end()).size(), 3u);
}

TEST(AuthSession, EqualOnlyWhenEveryFieldIsEqual)
{
    const Instant expiry{std::chrono::seconds(1'800'000'000)};
    const AuthSession base("ID", "a@example.com", "access", "refresh", expiry);
    auto noEmail = base;
    noEmail.email.reset();
    auto laterExpiry = base;
    // One nanosecond is enough to make two sessions differ, so the expiry is compared without
    // rounding.
    laterExpiry.expiresAt += std::chrono::nanoseconds(1);
    auto otherRefresh = base;
    otherRefresh.refreshToken.reset();

    EXPECT_EQ(base, AuthSession("ID", "a@example.com", "access", "refresh", expiry));
    EXPECT_NE(base, noEmail);
    EXPECT_NE(base, laterExpiry);
    EXPECT_NE(base, otherRefresh);
    auto bothWithout = noEmail;
    EXPECT_EQ(noEmail, bothWithout);
}

} // namespace
} // namespace sayvelo
