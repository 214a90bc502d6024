// The sign-in failure texts, capitalisation, the form check and the dashboard link.
#include "Account/AuthTexts.hpp"

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks the functions that turn account errors, names and addresses into what the user reads,
// using fixed inputs and exact expected results. They need no store, queue or widget. Wording
// changes have to be made here too, and also in the model and window tests that compare some of
// the same texts.
TEST(AuthTexts, DescribesEveryFailureCase)
{
    struct Case {
        AuthError error;
        const char *text;
    };
    // The provider's name is capitalised word by word before it goes into the text, so "GITHUB
    // enterprise" reads "Github Enterprise".
    const Case cases[] = {
        {AuthError::networkFailure("timed out"),
         "Network error. Check your connection and retry. (timed out)"},
        {AuthError::oauthFailed("state mismatch"), "Couldn't sign in: state mismatch"},
        {AuthError::signOutFailed("revoked"), "Couldn't sign in: revoked"},
        {AuthError::unknown("boom"), "Couldn't sign in: boom"},
        {AuthError::oauthProviderNotEnabled("google"),
         "Google sign-in isn't turned on for this Supabase project yet. Enable it in the Supabase "
         "dashboard, then try again \u2014 or sign in with email / Skip for now."},
        {AuthError::oauthProviderNotEnabled("GITHUB enterprise"),
         "Github Enterprise sign-in isn't turned on for this Supabase project yet. Enable it in "
         "the Supabase dashboard, then try again \u2014 or sign in with email / Skip for now."},
        {AuthError::notConfigured(), "Cloud sync isn't configured for this build."},
        {AuthError::invalidCredentials(), "Invalid email or password."},
        {AuthError::emailNotConfirmed(), "Please confirm your email before signing in."},
        {AuthError::oauthCancelled(), "Sign-in cancelled."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AuthTexts::describe(c.error), c.text) << c.error.what();
    }
    // With no typed error, the plain text is used behind the general prefix.
    EXPECT_EQ(AuthTexts::failureText({std::nullopt, "socket closed"}),
              "Couldn't sign in: socket closed");
    EXPECT_EQ(AuthTexts::failureText({AuthError::invalidCredentials(), std::nullopt}),
              "Invalid email or password.");
    // signOutFailure has its own prefix; describe uses "Couldn't sign in" even for signOutFailed.
    EXPECT_EQ(AuthTexts::signOutFailure("revoked"), "Couldn't sign out: revoked");
}

TEST(AuthTexts, CapitalisesEachWord)
{
    // Letters after the first are lowered, and a hyphen or space starts a new word. The first
    // letter may grow, as "ß" becomes "Ss", may keep a combining accent, or may follow a symbol,
    // as in "😀Abc".
    const std::pair<const char *, const char *> cases[] = {
        {"john", "John"},         {"JOHN", "John"},         {"mary-ann", "Mary-Ann"},
        {"ß", "Ss"},              {"élodie", "\u00c9lodie"}, {"", ""},
        {"e\u0301mile", "E\u0301mile"}, {"😀abc", "😀Abc"},  {"two words", "Two Words"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(AuthTexts::capitalized(text), expected) << text;
    }
}

// Characters are what a reader sees: six letters with combining accents are six.
TEST(AuthTexts, SubmittableCredentialsNeedAnAtSignAndSixCharacters)
{
    struct Case {
        const char *email;
        const char *password;
        bool ok;
    };
    // The check is loose: a lone "@" passes as an address and six spaces pass as a password. The
    // accented rows fix the way of counting: five letters with combining accents are ten code
    // points but only five characters, so they are refused.
    const Case cases[] = {
        {"ada@example.com", "secret", true},
        {"@", "secret", true},
        {"ada.example.com", "secret", false},
        {"ada@example.com", "secre", false},
        {"ada@example.com", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", true},
        {"ada@example.com", "e\u0301e\u0301e\u0301e\u0301e\u0301", false},
        {" @ ", "      ", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AuthTexts::hasSubmittableCredentials(c.email, c.password), c.ok)
            << c.email << " / " << c.password;
    }
}

TEST(AuthTexts, ProvidersDashboardLinkNamesTheProject)
{
    EXPECT_EQ(AuthTexts::providersDashboardURL("https://abcdxyz.supabase.co"),
              "https://supabase.com/dashboard/project/abcdxyz/auth/providers");
    // Only the first label of the host counts: the user part, port, path, query and fragment are
    // dropped, which leaves "proj".
    EXPECT_EQ(AuthTexts::providersDashboardURL("https://user@proj.example.org:8443/rest?x#y"),
              "https://supabase.com/dashboard/project/proj/auth/providers");
    // An absent or unreadable address still gives a usable link, to the dashboard's front page.
    EXPECT_EQ(AuthTexts::providersDashboardURL(std::nullopt), "https://supabase.com/dashboard");
    EXPECT_EQ(AuthTexts::providersDashboardURL("not an address"), "https://supabase.com/dashboard");
    EXPECT_EQ(AuthTexts::enableProviderLabel("google"), "Enable Google in Supabase \u2192");
}

} // namespace
} // namespace sayvelo
