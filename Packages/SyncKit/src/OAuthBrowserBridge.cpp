// The one slot of a pending browser sign-in, its timer and the delivery of callbacks.
#include "SyncKit/OAuthBrowserBridge.hpp"

#include "WebAddress.hpp"

#include <Core/Mutex.hpp>
#include <ProcessHostKit/ExecutableFile.hpp>
#include <ProcessHostKit/ProcessRunner.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace sayvelo {

// Lets a blocking `open` start a browser sign-in and wait until `deliver` hands over the callback
// URL. Each `open` puts a new `Wait` in the shared `Slot`; a callback, the timer, a newer `open`
// or the destructor takes it out and finishes it with a URL or an error. Because the slot is
// emptied or replaced under its mutex, each wait is finished by just one of them. Where both
// mutexes are held, the slot's is taken before the wait's.
struct OAuthBrowserBridge::Wait {
    Mutex mutex;
    std::condition_variable_any ended;
    bool done SAYVELO_GUARDED_BY(mutex) = false;
    std::string url SAYVELO_GUARDED_BY(mutex);
    std::exception_ptr error SAYVELO_GUARDED_BY(mutex);

    void finish(std::string address, std::exception_ptr failure)
    {
        {
            MutexLock lock(mutex);
            // The flag stays set, so a result that arrives before `open` starts waiting is not
            // lost.
            done = true;
            url = std::move(address);
            error = std::move(failure);
        }
        ended.notify_all();
    }
};

struct OAuthBrowserBridge::Slot {
    Mutex mutex;
    std::shared_ptr<Wait> pending SAYVELO_GUARDED_BY(mutex);
};

namespace {

// Returns the first executable match in PATH order, or nothing. The fixed folder list is used only
// when PATH is unset, not when it is empty.
std::optional<std::filesystem::path> findInPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry would give a path relative to the working directory, so it is skipped.
        if (folder.empty()) {
            continue;
        }
        auto candidate = std::filesystem::path(folder) / program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

// The returned function refers to `runner`, which must outlive it. A refused address or a failed
// start is only logged, so `open` still waits for a callback, a cancellation or its time limit.
BrowserOpener xdgBrowserOpener(ProcessRunner &runner)
{
    return [&runner, log = Log::make("OAuthBridge")](const std::string &url) {
        const auto address = parseWebAddress(url);
        // Only web pages: anything else could make the opener start a program or read a file.
        if (!address || (address->scheme != "https" && address->scheme != "http")) {
            log->error("open refused: not a web address");
            return;
        }
        const auto program = findInPath("xdg-open");
        if (!program) {
            log->error("open failed: xdg-open not found");
            return;
        }
        ProcessSpec spec;
        spec.executable = *program;
        spec.args = {url};
        spec.timeout = 10.0;
        try {
            const auto result = runner.run(spec);
            log->info("open finished exitCode={}", result.exitCode);
        } catch (const std::exception &error) {
            log->error("open failed reason={}", error.what());
        }
    };
}

OAuthBrowserBridge::OAuthBrowserBridge(BrowserOpener opener, Clock &clock)
    : m_opener(std::move(opener)), m_clock(clock), m_log(Log::make("OAuthBridge")),
      m_slot(std::make_shared<Slot>())
{
}

OAuthBrowserBridge::~OAuthBrowserBridge()
{
    std::shared_ptr<Wait> pending;
    {
        MutexLock lock(m_slot->mutex);
        pending = std::move(m_slot->pending);
    }
    // Wakes a blocked `open` with a cancellation, since no callback can reach it through this
    // object any more.
    if (pending) {
        pending->finish({}, std::make_exception_ptr(OAuthBridgeCancelled()));
    }
}

// Drops the query and fragment, which can carry sign-in codes and tokens. An address that cannot
// be parsed is cut at its first '?' or '#', so "x?code=1" becomes "x"; without either it is kept
// whole.
std::string OAuthBrowserBridge::loggable(const std::string &url)
{
    const auto address = parseWebAddress(url);
    if (address) {
        return address->withoutQuery;
    }
    return url.substr(0, url.find_first_of("?#"));
}

std::string OAuthBrowserBridge::open(const std::string &url, Clock::Duration limit)
{
    if (limit < Clock::Duration::zero()) {
        throw std::invalid_argument("the sign-in time limit must not be negative");
    }
    auto wait = std::make_shared<Wait>();
    {
        MutexLock lock(m_slot->mutex);
        if (m_slot->pending) {
            // Only one sign-in can be pending: the earlier `open` throws `OAuthBridgeCancelled`
            // and the new one takes its place.
            m_slot->pending->finish({}, std::make_exception_ptr(OAuthBridgeCancelled()));
        }
        m_slot->pending = wait;
    }
    // The timer shares ownership of the slot, so it can still fire after the bridge is gone. It is
    // set before the opener runs, so the opener's own time counts towards the limit.
    m_clock.schedule(limit,
                     [slot = m_slot, weak = std::weak_ptr<Wait>(wait)] {
                         std::shared_ptr<Wait> mine;
                         {
                             MutexLock lock(slot->mutex);
                             // The timer is not cancelled when a sign-in ends early, so it must
                             // check that the slot still holds its own wait; otherwise an old
                             // timer would end a newer sign-in.
                             if (slot->pending && slot->pending == weak.lock()) {
                                 mine = std::move(slot->pending);
                             }
                         }
                         if (mine) {
                             mine->finish({}, std::make_exception_ptr(OAuthBridgeError::timeout()));
                         }
                     });
    // Called with no lock held and with the wait already in the slot, so a callback may arrive
    // before the opener returns.
    m_opener(url);

    MutexLock lock(wait->mutex);
    // The predicate covers spurious wake-ups and returns at once if the wait has already finished.
    wait->ended.wait(lock, [&]() SAYVELO_REQUIRES(wait->mutex) { return wait->done; });
    if (wait->error) {
        std::rethrow_exception(wait->error);
    }
    return wait->url;
}

void OAuthBrowserBridge::deliver(const std::string &url)
{
    const auto address = parseWebAddress(url);
    bool hasAuthPayload = false;
    bool fragmentHasPayload = false;
    if (address) {
        for (const auto &[name, value] : address->queryItems()) {
            // An error counts as a payload too, so a refused sign-in ends the wait instead of
            // running into the time limit.
            if (name == "code" || name == "error" || name == "access_token") {
                hasAuthPayload = true;
            }
        }
        const auto fragment = address->fragment.value_or("");
        fragmentHasPayload = fragment.find("access_token=") != std::string::npos ||
                             fragment.find("error=") != std::string::npos;
    }
    m_log->info("deliver URL={} hasAuthPayload={} fragmentHasPayload={}", loggable(url),
                hasAuthPayload, fragmentHasPayload);
    // Returns before touching the slot: a URL with only "?state=x", or one that cannot be parsed,
    // leaves the pending sign-in waiting.
    if (!hasAuthPayload && !fragmentHasPayload) {
        m_log->info("deliver: ignoring URL without auth payload");
        return;
    }
    std::shared_ptr<Wait> pending;
    {
        MutexLock lock(m_slot->mutex);
        // Moving out empties the slot, so a second callback for the same sign-in finds nothing
        // pending.
        pending = std::move(m_slot->pending);
    }
    if (!pending) {
        m_log->error("deliver: no pending continuation — callback arrived but nothing was waiting");
        return;
    }
    // Passes on the full URL, including an error callback; reading the result is left to the
    // caller of `open`.
    pending->finish(url, nullptr);
}

} // namespace sayvelo
