// Tests of the calendar store, its credentials in the keyring and its event windows.
#include <PersistenceKit/CalendarStore.hpp>

#include <PersistenceKit/PersistenceError.hpp>

#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SecKeychainStore.hpp>
#include <SettingsKit/SettingsError.hpp>

#include <Core/Uuid.hpp>

#include "TestDatabase.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::ids;
using test::testInstant;
using testing::ElementsAre;
using testing::IsEmpty;

/// A keyring in memory whose n-th next write fails once, as a locked keyring would.
class FlakyKeychain final : public KeychainStore {
public:
    /// Makes the write after the next `writes` writes fail.
    void failWriteAfter(int writes) { m_writesLeft = writes; }
    // Lets tests compare the whole keyring before and after a call. The map sorts by name, which
    // fixes the order in which ElementsAre sees the keys.
    const std::map<std::string, std::string> &items() const { return m_items; }

    void remove(std::string_view name) override
    {
        // The planned failure comes before the change, so a failed call leaves the item as it was.
        // Removing and storing use up the same count.
        spendWrite();
        m_items.erase(std::string(name));
    }
    std::optional<std::string> loadData(std::string_view name) override
    {
        const auto found = m_items.find(std::string(name));
        return found == m_items.end() ? std::nullopt : std::optional(found->second);
    }
    void storeData(std::string_view name, const std::string &bytes) override
    {
        spendWrite();
        m_items[std::string(name)] = bytes;
    }

private:
    // A count of -1 means no failure is planned. After failWriteAfter(1) the first write lowers 1
    // to 0 and passes, the second finds 0 and throws, and the third passes again. Setting -1
    // before the throw lets the store's own restoring writes succeed.
    void spendWrite()
    {
        if (m_writesLeft == 0) {
            m_writesLeft = -1;
            throw SettingsError::keychainFailure(SettingsError::kStatusLocked);
        }
        if (m_writesLeft > 0) {
            --m_writesLeft;
        }
    }

    std::map<std::string, std::string> m_items;
    int m_writesLeft = -1;
};

// updatedAt lies a day before the test clock's start, so a test can tell whether a save kept it or
// stamped the clock's time.
GoogleCalendarToken token(std::string account, std::string access = "access-1",
                          std::optional<std::string> refresh = "refresh-1")
{
    return GoogleCalendarToken{.accountID = std::move(account),
                               .email = "me@example.com",
                               .accessToken = std::move(access),
                               .refreshToken = std::move(refresh),
                               .expiresAt = testInstant(1h),
                               .scopes = "calendar.readonly",
                               .updatedAt = testInstant(-24h)};
}

GoogleCalendar calendar(std::string id, std::string account, bool selected = true)
{
    return GoogleCalendar{.id = std::move(id),
                          .accountID = std::move(account),
                          .summary = "Work",
                          .timeZone = "Europe/Berlin",
                          .isSelected = selected,
                          .lastSyncedAt = std::nullopt};
}

CalendarEvent event(std::string id, Instant startsAt, Instant endsAt,
                    std::string calendarID = "cal")
{
    return CalendarEvent{.id = std::move(id),
                         .calendarID = std::move(calendarID),
                         .summary = "Standup",
                         .startsAt = startsAt,
                         .endsAt = endsAt,
                         .meetingURL = "https://meet.example.com/x",
                         .location = std::nullopt,
                         .updatedAt = testInstant()};
}

class CalendarStoreTest : public testing::Test {
protected:
    // The account comes first, because upsert refuses a calendar whose account is unknown.
    CalendarStoreTest()
    {
        m_store.saveToken(token("acc"));
        m_store.upsert(calendar("cal", "acc"));
    }

    test::TestDatabase m_db;
    test::TestClock m_clock{testInstant()};
    FlakyKeychain m_keychain;
    // Its initialiser uses the three members above, and members are initialised in declaration
    // order, so it must stay last.
    CalendarStore m_store{m_db.database(), m_keychain, m_clock};
};

TEST_F(CalendarStoreTest, TokensLiveInTheKeyringNotInTheDatabase)
{
    auto expected = token("acc");
    // saveToken replaces the updatedAt it is given with the clock's time.
    expected.updatedAt = testInstant();
    EXPECT_EQ(m_store.token("acc"), expected);
    // The result joins the columns with "|", so "|NULL" means an empty access token and a NULL
    // refresh token.
    EXPECT_EQ(m_db.value("SELECT access_token, refresh_token FROM google_calendar_tokens"),
              "|NULL");
    EXPECT_THAT(m_keychain.items(), ElementsAre(testing::Key("googleCalendar.acc.accessToken"),
                                                testing::Key("googleCalendar.acc.refreshToken")));

    // Without a refresh token its item goes.
    m_store.saveToken(token("acc", "access-2", std::nullopt));
    EXPECT_EQ(m_store.token("acc")->refreshToken, std::nullopt);
    EXPECT_EQ(m_store.token("acc")->accessToken, "access-2");
    // One item is left, the access token, so the earlier refresh token can't be read back with the
    // new access token.
    EXPECT_EQ(m_keychain.items().size(), 1u);
    EXPECT_EQ(m_store.token("other"), std::nullopt);
}

// Rows written with the credentials in their columns are read with them, and moved on save.
TEST_F(CalendarStoreTest, CredentialsLeftInTheRowAreReadAndMovedOnSave)
{
    // The INSERT has no column list, so its values follow the table's column order and must change
    // along with it.
    m_db.exec("INSERT INTO google_calendar_tokens VALUES ('old', NULL, 'col-access', "
              "'col-refresh', '2026-01-01 00:00:00.000', 's', '2026-01-01 00:00:00.000')");
    // The keyring holds nothing for "old", so these values can only come from the columns.
    const auto legacy = m_store.token("old");
    EXPECT_EQ(legacy->accessToken, "col-access");
    EXPECT_EQ(legacy->refreshToken, "col-refresh");

    m_store.saveToken(*legacy);
    EXPECT_EQ(m_db.value("SELECT access_token, refresh_token FROM google_calendar_tokens WHERE "
                         "account_id = 'old'"),
              "|NULL");
    // The columns are empty by now, so the same values must come from the keyring.
    EXPECT_EQ(m_store.token("old")->accessToken, "col-access");
    EXPECT_EQ(m_store.token("old")->refreshToken, "col-refresh");
}

TEST_F(CalendarStoreTest, SavingATokenAgainKeepsCalendarsAndEventsAndReordersAccounts)
{
    m_store.replaceEvents("cal", {event("e1", testInstant(1h), testInstant(2h))});
    // "acc" was saved at the clock's start and "second" a minute later, so "second" leads the
    // list. Saving "acc" again at two minutes puts it back in front.
    m_clock.set(testInstant(1min));
    m_store.saveToken(token("second"));
    EXPECT_THAT(m_store.allAccounts(),
                testing::ElementsAre(testing::Field(&GoogleCalendarToken::accountID, "second"),
                                     testing::Field(&GoogleCalendarToken::accountID, "acc")));
    m_clock.set(testInstant(2min));
    m_store.saveToken(token("acc", "access-3"));
    EXPECT_EQ(m_store.allAccounts().front().accountID, "acc");
    EXPECT_EQ(m_store.allAccounts().front().updatedAt, testInstant(2min));
    // Deleting and reinserting the account's row on save could take its calendars and events with
    // it; these two checks show that they survive.
    EXPECT_THAT(ids(m_store.selectedCalendars("acc")), ElementsAre("cal"));
    EXPECT_THAT(ids(m_store.upcomingEvents(-1)), ElementsAre("e1"));
}

// A keyring or database failure leaves both the keyring and the row as they were.
TEST_F(CalendarStoreTest, FailedTokenSaveChangesNeitherKeyringNorDatabase)
{
    // The fixture has already saved "acc", so both snapshots hold real values. Undoing a failed
    // save therefore means restoring old values, not just removing new ones.
    const auto keyringBefore = m_keychain.items();
    const auto rowBefore = m_db.value("SELECT * FROM google_calendar_tokens");

    m_keychain.failWriteAfter(1); // the access token is written, the refresh token fails
    EXPECT_THROW(m_store.saveToken(token("acc", "new-access", "new-refresh")), PersistenceError);
    EXPECT_EQ(m_keychain.items(), keyringBefore);

    // The trigger lets the keyring writes succeed and then fails the row's update. It stays in
    // place for the rest of the test.
    m_db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON google_calendar_tokens BEGIN "
              "SELECT RAISE(ABORT, 'disk is gone'); END");
    try {
        m_store.saveToken(token("acc", "new-access", "new-refresh"));
        FAIL() << "the save should fail";
    } catch (const PersistenceError &error) {
        // The expected text is the trigger's message alone, so the store must pass it on without a
        // prefix.
        EXPECT_EQ(error, PersistenceError::writeFailed("disk is gone"));
    }
    EXPECT_EQ(m_keychain.items(), keyringBefore);
    EXPECT_EQ(m_db.value("SELECT * FROM google_calendar_tokens"), rowBefore);
}

TEST_F(CalendarStoreTest, DeleteAccountRemovesCalendarsEventsAndKeyringItems)
{
    m_store.replaceEvents("cal", {event("e1", testInstant(1h), testInstant(2h))});
    m_store.saveToken(token("keep"));

    EXPECT_FALSE(m_store.deleteAccount("unknown"));
    // Two accounts with two items each make four, so the refused deletion touched none.
    EXPECT_EQ(m_keychain.items().size(), 4u);

    m_keychain.failWriteAfter(1); // the second item's removal fails
    // One removal has gone through by the time the next one fails, so the deletion stops halfway.
    // The account and its access token must still be readable afterwards.
    EXPECT_THROW(m_store.deleteAccount("acc"), PersistenceError);
    EXPECT_TRUE(m_store.token("acc").has_value());
    EXPECT_EQ(m_store.token("acc")->accessToken, "access-1");

    EXPECT_TRUE(m_store.deleteAccount("acc"));
    // Adding both counts lets one "0" show that both tables are empty. "keep" has no calendars, so
    // nothing of it is counted.
    EXPECT_EQ(m_db.value("SELECT (SELECT COUNT(*) FROM google_calendars) + "
                         "(SELECT COUNT(*) FROM calendar_events)"),
              "0");
    EXPECT_THAT(m_keychain.items(), ElementsAre(testing::Key("googleCalendar.keep.accessToken"),
                                                testing::Key("googleCalendar.keep.refreshToken")));
}

TEST_F(CalendarStoreTest, UpsertOverwritesInPlaceAndSelectedCalendarsFilter)
{
    // Each extra calendar has one reason to be filtered out: "off" isn't selected and "theirs"
    // belongs to another account.
    m_store.saveToken(token("other"));
    m_store.upsert(calendar("off", "acc", false));
    m_store.upsert(calendar("theirs", "other"));
    m_store.replaceEvents("cal", {event("e1", testInstant(1h), testInstant(2h))});

    auto synced = calendar("cal", "acc");
    synced.lastSyncedAt = testInstant();
    m_store.upsert(synced); // the sync's order: replace the events, then save the calendar
    // Comparing the whole calendar shows that the new lastSyncedAt reached the existing row, and
    // the next check that its event stayed.
    EXPECT_THAT(m_store.selectedCalendars("acc"), ElementsAre(synced));
    EXPECT_THAT(ids(m_store.upcomingEvents(-1)), ElementsAre("e1"));

    // No token was ever saved for this account, so the calendar has nothing to belong to.
    EXPECT_THROW(m_store.upsert(calendar("orphan", "no-account")), PersistenceError);
}

TEST_F(CalendarStoreTest, ReplaceEventsIsAllOrNothing)
{
    m_store.upsert(calendar("cal2", "acc"));
    // This event is here to show that replacing the events of "cal" leaves other calendars alone.
    m_store.replaceEvents("cal2", {event("kept", testInstant(3h), testInstant(4h), "cal2")});
    m_store.replaceEvents("cal", {event("e1", testInstant(1h), testInstant(2h))});

    // An event handed over with another calendar id is stored under the calendar of the call.
    m_store.replaceEvents("cal", {event("e2", testInstant(1h), testInstant(2h), "elsewhere")});
    EXPECT_EQ(m_db.value("SELECT calendar_id FROM calendar_events WHERE id = 'e2'"), "cal");
    // "e1" wasn't in the new list, so the call replaces the events rather than merging them.
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM calendar_events WHERE id = 'e1'"), "0");

    // The same id twice in one list fails and leaves the calendar's events as they were.
    EXPECT_THROW(m_store.replaceEvents("cal", {event("x", testInstant(1h), testInstant(2h)),
                                               event("x", testInstant(1h), testInstant(2h))}),
                 PersistenceError);
    // A half-finished replacement would show here as a missing "e2" or an added "x".
    EXPECT_EQ(m_db.value("SELECT group_concat(id) FROM calendar_events WHERE calendar_id = 'cal'"),
              "e2");

    // Events for a calendar that does not exist fail on the foreign key.
    EXPECT_THROW(m_store.replaceEvents("ghost", {event("g", testInstant(1h), testInstant(2h))}),
                 PersistenceError);
    // An empty list clears the calendar and nothing else, even for an unknown calendar.
    m_store.replaceEvents("ghost", {});
    m_store.replaceEvents("cal", {});
    // There is no WHERE here, so the result also rules out rows left behind for "ghost".
    EXPECT_EQ(m_db.value("SELECT group_concat(id) FROM calendar_events"), "kept");
}

// One event shared by two selected calendars used to fail the second calendar's sync each time.
TEST_F(CalendarStoreTest, EventSharedByTwoCalendarsDoesNotFailTheSync)
{
    m_store.upsert(calendar("team", "acc"));
    m_store.replaceEvents("cal", {event("shared", testInstant(1h), testInstant(2h))});
    // "shared" is already stored under "cal" when "team" brings it again. The second identical
    // call covers a repeated sync, when "own" is already stored as well.
    m_store.replaceEvents("team", {event("shared", testInstant(1h), testInstant(2h)),
                                   event("own", testInstant(3h), testInstant(4h))});
    m_store.replaceEvents("team", {event("shared", testInstant(1h), testInstant(2h)),
                                   event("own", testInstant(3h), testInstant(4h))});
    // The event stays with the calendar that stored it first, and "team" still gets its own one.
    EXPECT_THAT(m_db.rows("SELECT id, calendar_id FROM calendar_events ORDER BY id"),
                ElementsAre("own|team", "shared|cal"));
}

TEST_F(CalendarStoreTest, EventWindowsHoldToTheMillisecond)
{
    m_store.upsert(calendar("hidden", "acc", false));
    // The events sit on both sides of each limit: an end at now and 1 ms before it, a start at
    // now, at 6 hours and 1 ms after that.
    m_store.replaceEvents("cal", {event("in-progress", testInstant(-1h), testInstant(10min)),
                                  event("ends-now", testInstant(-30min), testInstant()),
                                  event("ended", testInstant(-30min), testInstant(-1ms)),
                                  event("starts-now", testInstant(), testInstant(1h)),
                                  event("at-6h", testInstant(6h), testInstant(7h)),
                                  event("after-6h", testInstant(6h + 1ms), testInstant(7h))});
    m_store.replaceEvents("hidden", {event("unselected", testInstant(1h), testInstant(2h))});

    // An event counts as upcoming until its end has passed: "ends-now" is in and "ended", 1 ms
    // earlier, is out. The order is by start, -1 sets no limit, and events of unselected calendars
    // are included.
    EXPECT_THAT(
        ids(m_store.upcomingEvents(-1)),
        ElementsAre("in-progress", "ends-now", "starts-now", "unselected", "at-6h", "after-6h"));
    // The limit applies after sorting, so the two earliest starts remain. Zero gives an empty
    // list, unlike -1.
    EXPECT_THAT(ids(m_store.upcomingEvents(2)), ElementsAre("in-progress", "ends-now"));
    EXPECT_THAT(m_store.upcomingEvents(0), IsEmpty());

    // 21600 seconds are 6 hours, and both ends of the window count. "starts-now" and "at-6h" are
    // in, "after-6h" is 1 ms too late, and "in-progress" has already started.
    EXPECT_THAT(ids(m_store.imminentEvents(21600)),
                ElementsAre("starts-now", "unselected", "at-6h"));
    EXPECT_THAT(m_store.imminentEvents(-1), IsEmpty());
    // NaN compares false with every number, so a check for negative values alone wouldn't catch
    // it.
    EXPECT_THAT(m_store.imminentEvents(std::nan("")), IsEmpty());
}

TEST(CalendarStoreKeyring, TokenRoundTripThroughTheSecretService)
{
    // Without a session bus there is no Secret Service to reach, so the test is skipped rather
    // than failed.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs the session bus of scripts/test-env";
    }
    test::TestDatabase db;
    // A random service name keeps each run's items apart from those of other runs.
    SecKeychainStore keyring("ai.sayvelo.test." + Uuid::random().lowercaseString());
    test::TestClock clock{testInstant()};
    CalendarStore store(db.database(), keyring, clock);

    store.saveToken(token("acc", "secret-access", "secret-refresh"));
    const auto read = store.token("acc");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->accessToken, "secret-access");
    EXPECT_EQ(read->refreshToken, "secret-refresh");
    // Reading the keyring directly, past the store, shows the item's real name and value.
    EXPECT_EQ(keyring.get<std::string>("googleCalendar.acc.accessToken"), "secret-access");
    EXPECT_EQ(db.value("SELECT access_token, refresh_token FROM google_calendar_tokens"), "|NULL");

    // The deletion is also the clean-up, since items in the real keyring would outlive the test
    // process.
    EXPECT_TRUE(store.deleteAccount("acc"));
    EXPECT_EQ(keyring.get<std::string>("googleCalendar.acc.accessToken"), std::nullopt);
    EXPECT_EQ(keyring.get<std::string>("googleCalendar.acc.refreshToken"), std::nullopt);
}

} // namespace
} // namespace sayvelo
