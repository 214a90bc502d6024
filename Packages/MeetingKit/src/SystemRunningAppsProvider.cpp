// Meeting applications found by process name, with a poll standing in for launch notices.
#include "MeetingKit/SystemRunningAppsProvider.hpp"

#include "MeetingKit/MeetingProcessDetector.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>

namespace sayvelo {
namespace {

std::string firstLine(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool isNumber(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The executable's file name, or "" when the link cannot be read (another user's process).
std::string executableName(const std::filesystem::path &processDir)
{
    std::error_code error;
    std::string target = std::filesystem::read_symlink(processDir / "exe", error).string();
    if (error) {
        return {};
    }
    constexpr std::string_view deleted = " (deleted)";
    if (target.ends_with(deleted)) {
        target.resize(target.size() - deleted.size());
    }
    return std::filesystem::path(target).filename().string();
}

// A zombie keeps its name until its parent reaps it, but it no longer runs.
bool isZombie(const std::filesystem::path &processDir)
{
    const std::string stat = firstLine(processDir / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return true;
    }
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

} // namespace

struct SystemRunningAppsProvider::Poller {
    std::jthread thread;
};

SystemRunningAppsProvider::ProcessNames SystemRunningAppsProvider::defaultProcessNames()
{
    return MeetingProcessDetector::knownProcessNames();
}

SystemRunningAppsProvider::SystemRunningAppsProvider(Clock &clock, ProcessNames names,
                                                     std::chrono::milliseconds pollInterval)
    : m_clock(clock), m_bundleByName(names.begin(), names.end()), m_pollInterval(pollInterval)
{
}

SystemRunningAppsProvider::~SystemRunningAppsProvider()
{
    std::map<ObserverToken, std::unique_ptr<Poller>> pollers;
    {
        MutexLock lock(m_mutex);
        pollers.swap(m_pollers);
    }
    // Each poller's thread stops and is joined as it goes.
}

std::vector<std::string>
SystemRunningAppsProvider::currentMeetingBundleIDs(const std::vector<std::string> &bundleIDs)
{
    const std::set<std::string> wanted(bundleIDs.begin(), bundleIDs.end());
    std::vector<std::string> found;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto pid = entry.path().filename().string();
        if (!isNumber(pid)) {
            continue;
        }
        // A process may end at any point of this; whatever is missing then just matches nothing.
        std::set<std::string> bundles;
        for (const auto &name : {firstLine(entry.path() / "comm"), executableName(entry.path())}) {
            const auto [first, last] = m_bundleByName.equal_range(name);
            for (auto it = first; it != last; ++it) {
                if (wanted.contains(it->second)) {
                    bundles.insert(it->second);
                }
            }
        }
        if (!bundles.empty() && !isZombie(entry.path())) {
            found.insert(found.end(), bundles.begin(), bundles.end());
        }
    }
    return found;
}

std::vector<RunningAppsProvider::ObserverToken>
SystemRunningAppsProvider::subscribe(std::function<void()> onChange)
{
    std::vector<std::string> everyBundle;
    for (const auto &entry : m_bundleByName) {
        everyBundle.push_back(entry.second);
    }
    auto poller = std::make_unique<Poller>();
    poller->thread = std::jthread([this, onChange = std::move(onChange),
                                   everyBundle = std::move(everyBundle)](std::stop_token stop) {
        // The first poll compares with nothing, so whatever started between the subscriber's
        // own reading and this thread's start is still announced.
        std::set<std::string> last;
        while (!stop.stop_requested()) {
            const auto found = currentMeetingBundleIDs(everyBundle);
            std::set<std::string> current(found.begin(), found.end());
            if (current != last) {
                last = std::move(current);
                onChange();
            }
            m_clock.sleepFor(m_pollInterval, stop);
        }
    });
    MutexLock lock(m_mutex);
    const ObserverToken token = m_nextToken++;
    m_pollers.emplace(token, std::move(poller));
    return {token};
}

void SystemRunningAppsProvider::unsubscribe(ObserverToken token)
{
    std::unique_ptr<Poller> poller;
    {
        MutexLock lock(m_mutex);
        const auto it = m_pollers.find(token);
        if (it == m_pollers.end()) {
            return;
        }
        poller = std::move(it->second);
        m_pollers.erase(it);
    }
    // Destroying the poller outside the lock stops its thread and waits for a callback in
    // progress to finish.
}

} // namespace sayvelo
