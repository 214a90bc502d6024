// The Integrations page's calendar card over a real SQLite file.
#include <Core/AppClock.hpp>
#include <PersistenceKit/CalendarStore.hpp>
#include <PersistenceKit/Database.hpp>
#include <Settings/IntegrationsPageModel.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace sayvelo {
namespace {

class SteppingClock final : public AppClock {
public:
    Instant now() const override { return m_now += std::chrono::minutes(1); }

private:
    mutable Instant m_now{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14}};
};

TEST(IntegrationsPageModel, CalendarSubtitleFollowsTheStoredAccounts)
{
    const struct {
        std::vector<std::optional<std::string>> emails; // saved oldest first
        std::string subtitle;
        std::string primary;
    } cases[] = {
        {{}, "Pull upcoming meetings into the Home dashboard.", "Connect"},
        {{"ana@example.com"}, "Connected as ana@example.com. 1 account.", "Sync now"},
        // The most recently updated account is the one named; it has no address here.
        {{"ana@example.com", "bo@example.com", std::nullopt},
         "Connected as (unknown). 3 accounts.", "Sync now"},
    };
    for (const auto &c : cases) {
        test::TempDir folder;
        Database database(folder.file("sayvelo.sqlite"));
        InMemoryKeychainStore keychain;
        SteppingClock clock;
        CalendarStore store(database, keychain, clock);
        int next = 0;
        for (const auto &email : c.emails) {
            store.saveToken(GoogleCalendarToken{.accountID = "acc-" + std::to_string(next++),
                                                .email = email,
                                                .accessToken = "token",
                                                .refreshToken = std::nullopt,
                                                .expiresAt = clock.now(),
                                                .scopes = "calendar.readonly",
                                                .updatedAt = {}});
        }
        IntegrationsPageModel model(database, clock);
        EXPECT_EQ(model.calendarSubtitle(), "Pull upcoming meetings into the Home dashboard.");
        model.reload();
        EXPECT_EQ(model.calendarSubtitle(), c.subtitle);
        EXPECT_EQ(model.calendarPrimaryTitle(), c.primary);
        EXPECT_EQ(model.showsDisconnect(), !c.emails.empty());
    }
}

} // namespace
} // namespace sayvelo
