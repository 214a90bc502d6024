// The Integrations page: the stored calendar accounts and the cards' texts.
#pragma once

#include <Core/Assert.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace sayvelo {

class AppClock;
class Database;

/// What the page shows of the stored calendar accounts: how many there are and the e-mail of
/// the most recently updated one. Reads them afresh on each `reload()` and writes nothing.
/// Main thread only; owned by the page; borrows the database and the clock.
class IntegrationsPageModel {
public:
    IntegrationsPageModel(Database &database, const AppClock &clock);

    /// Reads the accounts; a failing read counts as none.
    void reload();

    std::size_t accountCount() const { return m_count; }
    std::string calendarSubtitle() const;
    /// "Connect" without accounts, else "Sync now".
    std::string calendarPrimaryTitle() const;
    bool showsDisconnect() const { return m_count > 0; }
    static std::string updatesSubtitle(bool feedConfigured);

private:
    Database &m_database;
    const AppClock &m_clock;
    std::size_t m_count = 0;
    std::optional<std::string> m_firstEmail;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
