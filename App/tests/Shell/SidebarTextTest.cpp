// The sidebar's derived texts: initials, the mode chip and the sync status line.
#include "Shell/SidebarText.hpp"

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(SidebarText, InitialsComeFromTheLocalPart)
{
    struct Case {
        std::optional<std::string> email;
        const char *initials;
    };
    const Case cases[] = {
        {"john.smith@example.com", "JS"},
        {"alice@example.com", "AL"},
        {"a@example.com", "A"},
        {"j.@example.com", "J."},
        {"john..smith@example.com", "JS"},
        {"mary.ann.smith@example.com", "MA"},
        // Full case mapping: one character may become two.
        {"\xC3\x9F...@example.com", "SS."},
        // Nothing before the at sign: the domain is the first piece.
        {"@example.com", "EC"},
        // User-perceived characters: an accented letter written with a combining mark, and an
        // emoji, each count as one.
        {"e\xCC\x81mile@example.com", "E\xCC\x81M"},
        {"\xF0\x9F\x98\x80x@example.com", "\xF0\x9F\x98\x80X"},
        {"@@@", ""},
        {"", ""},
        {std::nullopt, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(initialsFromEmail(c.email), c.initials) << c.email.value_or("(none)");
    }
}

TEST(SidebarText, ModeChipFollowsModePlanAndSession)
{
    const auto usage = [](const char *plan) { return CloudUsage{.plan = plan, .creditBalance = 250}; };
    struct Case {
        bool cloudMode;
        std::optional<CloudUsage> usage;
        bool signedIn;
        const char *chip;
    };
    const Case cases[] = {
        {false, usage("pro"), true, "BYOK"},
        {false, std::nullopt, false, "BYOK"},
        {true, usage("pro"), true, "PRO"},
        {true, usage("free"), true, "FREE"},
        {true, usage("free"), false, "FREE"},
        // Plan names are exact: "Pro" is not PRO.
        {true, usage("Pro"), true, "FREE"},
        {true, usage("Pro"), false, "SIGN IN"},
        {true, usage("team"), true, "FREE"},
        {true, std::nullopt, false, "SIGN IN"},
        {true, std::nullopt, true, "FREE"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(modeChipLabel(c.cloudMode, c.usage, c.signedIn), c.chip)
            << c.cloudMode << ' ' << (c.usage ? c.usage->plan : "(none)") << ' ' << c.signedIn;
    }
}

TEST(SidebarText, StatusLineNamesEachSyncState)
{
    struct Case {
        SyncStatus status;
        const char *line;
    };
    const Case cases[] = {
        {SyncStatus::syncing(3), "Syncing 3\u2026"},
        {SyncStatus::syncing(0), "Syncing 0\u2026"},
        {SyncStatus::error("HTTP 500: secret detail"), "Sync issue"},
        {SyncStatus::offline(), "Offline"},
        {SyncStatus::idle(), "Synced"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(syncStatusLine(c.status), c.line);
    }
}

TEST(SidebarText, EmailLineFallsBackToSignIn)
{
    EXPECT_EQ(emailLine(std::string("ada@example.com")), "ada@example.com");
    EXPECT_EQ(emailLine(std::nullopt), "Sign in");
}

} // namespace
} // namespace sayvelo
