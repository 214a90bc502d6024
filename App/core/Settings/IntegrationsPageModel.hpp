// The Integrations page: the stored calendar accounts and the cards' texts.
#pragma once

#include <Core/Assert.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

class AppClock;
class BackgroundJobs;
class Database;
class MainQueue;
class ThreadPool;

/// What the page shows of the stored calendar accounts: how many there are and the e-mail of
/// the most recently updated one. Reads them afresh on each `reload()` and writes nothing.
/// Main thread only; owned by the page; borrows the database, the clock, the pool and the queue.
class IntegrationsPageModel {
public:
    IntegrationsPageModel(Database &database, const AppClock &clock, ThreadPool &pool,
                          MainQueue &mainQueue);
    ~IntegrationsPageModel();
    IntegrationsPageModel(const IntegrationsPageModel &) = delete;
    IntegrationsPageModel &operator=(const IntegrationsPageModel &) = delete;

    /// Reads the accounts on the pool and shows them when the read is back (the shown values
    /// stay until then); a failing read counts as none.
    void reload();
    /// Called after a reload changed what the page shows.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

    std::size_t accountCount() const { return m_count; }
    std::string calendarSubtitle() const;
    /// "Connect" without accounts, else "Sync now".
    std::string calendarPrimaryTitle() const;
    bool showsDisconnect() const { return m_count > 0; }
    static std::string updatesSubtitle(bool feedConfigured);

private:
    struct Accounts {
        std::size_t count = 0;
        std::optional<std::string> firstEmail;
    };

    Database &m_database;
    const AppClock &m_clock;
    std::size_t m_count = 0;
    std::optional<std::string> m_firstEmail;
    std::function<void()> m_onChanged;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    // Destroyed first: a read still running is waited for and its reply dropped.
    std::unique_ptr<BackgroundJobs> m_jobs;
};

} // namespace sayvelo
