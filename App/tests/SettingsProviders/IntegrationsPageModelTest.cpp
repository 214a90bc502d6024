// The Integrations page's calendar card over a real SQLite file.
#include <Core/AppClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <PersistenceKit/CalendarStore.hpp>
#include <PersistenceKit/Database.hpp>
#include <Settings/IntegrationsPageModel.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace sayvelo {
namespace {

class SteppingClock final : public AppClock {
public:
    Instant now() const override { return m_now += std::chrono::minutes(1); }

private:
    mutable Instant m_now{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14}};
};

GoogleCalendarToken account(std::string id, std::optional<std::string> email, Instant expiresAt)
{
    return GoogleCalendarToken{.accountID = std::move(id),
                               .email = std::move(email),
                               .accessToken = "token",
                               .refreshToken = std::nullopt,
                               .expiresAt = expiresAt,
                               .scopes = "calendar.readonly",
                               .updatedAt = {}};
}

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
            store.saveToken(account("acc-" + std::to_string(next++), email, clock.now()));
        }
        ThreadPool pool(1);
        ManualMainQueue queue;
        IntegrationsPageModel model(database, clock, pool, queue);
        int changes = 0;
        model.setOnChanged([&changes] { ++changes; });
        EXPECT_EQ(model.calendarSubtitle(), "Pull upcoming meetings into the Home dashboard.");
        model.reload();
        ASSERT_TRUE(queue.runUntil([&] { return model.calendarSubtitle() == c.subtitle; }))
            << model.calendarSubtitle();
        queue.runUntilIdle();
        EXPECT_EQ(changes, c.emails.empty() ? 0 : 1);
        EXPECT_EQ(model.calendarPrimaryTitle(), c.primary);
        EXPECT_EQ(model.showsDisconnect(), !c.emails.empty());
    }
}

// The read waits on the pool, not in the caller: with the pool busy, reload returns at once and
// the page keeps what it showed until the accounts arrive.
TEST(IntegrationsPageModel, ReloadReadsOnThePoolAndShowsTheAccountsWhenTheyArrive)
{
    test::TempDir folder;
    Database database(folder.file("sayvelo.sqlite"));
    InMemoryKeychainStore keychain;
    SteppingClock clock;
    CalendarStore(database, keychain, clock)
        .saveToken(account("acc", "ana@example.com", clock.now()));
    ThreadPool pool(1);
    ManualMainQueue queue;
    std::promise<void> release;
    pool.post([gate = release.get_future().share()] { gate.wait(); });
    IntegrationsPageModel model(database, clock, pool, queue);
    model.reload();
    EXPECT_EQ(model.accountCount(), 0u);
    release.set_value();
    ASSERT_TRUE(queue.runUntil([&] { return model.accountCount() == 1; }));
    EXPECT_EQ(model.calendarSubtitle(), "Connected as ana@example.com. 1 account.");

    // A page gone before its read is back hears nothing of it.
    auto gone = std::make_unique<IntegrationsPageModel>(database, clock, pool, queue);
    gone->setOnChanged([] { ADD_FAILURE() << "a reply reached a page that was gone"; });
    gone->reload();
    gone.reset();
    queue.runUntilIdle();
}

} // namespace
} // namespace sayvelo
