// The Integrations page's calendar read and texts.
#include "Settings/IntegrationsPageModel.hpp"

#include <App/BackgroundJobs.hpp>
#include <PersistenceKit/CalendarStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>

#include <exception>

namespace sayvelo {

// Reads the stored calendar accounts on the pool and turns the result into the page's texts.
// `reload()` gives `m_jobs` two steps: the first builds a short-lived store and returns plain
// `Accounts`, the second compares them with the shown values and calls `m_onChanged` only on a
// difference. The calendar texts use just the cached count and e-mail, so until a first reply
// arrives they describe a page without accounts.
IntegrationsPageModel::IntegrationsPageModel(Database &database, const AppClock &clock,
                                             ThreadPool &pool, MainQueue &mainQueue)
    : m_database(database), m_clock(clock),
      m_jobs(std::make_unique<BackgroundJobs>(pool, mainQueue))
{
}

IntegrationsPageModel::~IntegrationsPageModel()
{
    m_jobs.reset();
}

void IntegrationsPageModel::reload()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The database is entered on the pool: the page waits for it without holding up the window.
    m_jobs->run(
        [&database = m_database, &clock = m_clock]() -> Accounts {
            // The page lists accounts only: it never touches their tokens in the keyring.
            InMemoryKeychainStore noCredentials;
            try {
                const auto accounts = CalendarStore(database, noCredentials, clock).allAccounts();
                // Emptiness is tested before `front()`, which is undefined on an empty list. The
                // e-mail is itself optional, so a count of 1 can come with none.
                return {accounts.size(), accounts.empty() ? std::nullopt : accounts.front().email};
            } catch (const std::exception &) {
                return {};
            }
        },
        [this](Accounts accounts) {
            // A failed read arrives here as zero accounts, so it changes the page only if some
            // were shown before.
            if (accounts.count == m_count && accounts.firstEmail == m_firstEmail) {
                return;
            }
            m_count = accounts.count;
            m_firstEmail = std::move(accounts.firstEmail);
            if (m_onChanged) {
                m_onChanged();
            }
        });
}

std::string IntegrationsPageModel::calendarSubtitle() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_count == 0) {
        return "Pull upcoming meetings into the Home dashboard.";
    }
    // One account without an e-mail reads "Connected as (unknown). 1 account."; with three, the
    // first one's e-mail is followed by "3 accounts."
    return "Connected as " + m_firstEmail.value_or("(unknown)") + ". " + std::to_string(m_count) +
           (m_count == 1 ? " account." : " accounts.");
}

std::string IntegrationsPageModel::calendarPrimaryTitle() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Tests the same count as the subtitle, so button and text agree.
    return m_count == 0 ? "Connect" : "Sync now";
}

std::string IntegrationsPageModel::updatesSubtitle(bool feedConfigured)
{
    return feedConfigured ? "Appcast URL configured: Sayvelo checks it for new versions."
                          : "Appcast URL (UpdateFeedURL) or its key (UpdatePublicEDKey) not set "
                            "in the deployment settings.";
}

} // namespace sayvelo
