// Meeting applications found among the processes under /proc.
#pragma once

#include "MeetingKit/RunningAppsProvider.hpp"

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/Mutex.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sayvelo {

/// Finds meeting applications by the names of running processes: a process's name (/proc/<pid>/
/// comm) or its executable's file name, matched against a table of process names. Linux has no
/// launch notices, so each subscription polls the process list and calls back only when the
/// set of meeting applications found has changed. Zombies do not count as running.
/// Any thread; serialises internally. Owned by the detector; the destructor ends every poll.
/// Borrows the clock the polls wait on, which must outlive it.
class SystemRunningAppsProvider final : public RunningAppsProvider {
public:
    /// Pairs of process name and the bundle identifier it stands for.
    using ProcessNames = std::vector<std::pair<std::string, std::string>>;

    static constexpr std::chrono::milliseconds kDefaultPollInterval{1500};

    explicit SystemRunningAppsProvider(
        Clock &clock, ProcessNames names = defaultProcessNames(),
        std::chrono::milliseconds pollInterval = kDefaultPollInterval);
    ~SystemRunningAppsProvider() override;
    SystemRunningAppsProvider(const SystemRunningAppsProvider &) = delete;
    SystemRunningAppsProvider &operator=(const SystemRunningAppsProvider &) = delete;

    std::vector<std::string>
    currentMeetingBundleIDs(const std::vector<std::string> &bundleIDs) override;
    /// One poll per call, returned as one token.
    std::vector<ObserverToken> subscribe(std::function<void()> onChange) override;
    void unsubscribe(ObserverToken token) override;

private:
    static ProcessNames defaultProcessNames();
    struct Poller;

    Clock &m_clock;
    const std::multimap<std::string, std::string> m_bundleByName;
    const std::chrono::milliseconds m_pollInterval;
    Mutex m_mutex;
    ObserverToken m_nextToken SAYVELO_GUARDED_BY(m_mutex) = 1;
    std::map<ObserverToken, std::unique_ptr<Poller>> m_pollers SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
