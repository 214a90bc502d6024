// The Integrations page's calendar read and texts.
#include "Settings/IntegrationsPageModel.hpp"

#include <PersistenceKit/CalendarStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>

#include <exception>

namespace sayvelo {

IntegrationsPageModel::IntegrationsPageModel(Database &database, const AppClock &clock)
    : m_database(database), m_clock(clock)
{
}

void IntegrationsPageModel::reload()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The page lists accounts only: it never touches their tokens in the keyring.
    InMemoryKeychainStore noCredentials;
    try {
        const auto accounts = CalendarStore(m_database, noCredentials, m_clock).allAccounts();
        m_count = accounts.size();
        m_firstEmail = accounts.empty() ? std::nullopt : accounts.front().email;
    } catch (const std::exception &) {
        m_count = 0;
        m_firstEmail.reset();
    }
}

std::string IntegrationsPageModel::calendarSubtitle() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_count == 0) {
        return "Pull upcoming meetings into the Home dashboard.";
    }
    return "Connected as " + m_firstEmail.value_or("(unknown)") + ". " + std::to_string(m_count) +
           (m_count == 1 ? " account." : " accounts.");
}

std::string IntegrationsPageModel::calendarPrimaryTitle() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_count == 0 ? "Connect" : "Sync now";
}

std::string IntegrationsPageModel::updatesSubtitle(bool feedConfigured)
{
    return feedConfigured ? "Appcast URL configured: Sayvelo checks it for new versions."
                          : "Appcast URL (UpdateFeedURL) not set in the deployment settings.";
}

} // namespace sayvelo
