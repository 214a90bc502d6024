// Carries a browser sign-in across the process boundary: opens the page, waits for the callback.
#pragma once

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/Log.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sayvelo {

class ProcessRunner;

/// The browser sign-in waited longer than its limit. Plain value; any thread.
class OAuthBridgeError : public std::exception {
public:
    enum class Kind { Timeout };
    static OAuthBridgeError timeout() { return OAuthBridgeError(); }
    Kind kind() const { return Kind::Timeout; }
    const char *what() const noexcept override
    {
        return "Sign-in window timed out. Try again, or use email sign-in.";
    }
    friend bool operator==(const OAuthBridgeError &, const OAuthBridgeError &) { return true; }
};

/// A waiting sign-in was replaced by a newer one. Plain value; any thread.
class OAuthBridgeCancelled : public std::exception {
public:
    const char *what() const noexcept override
    {
        return "The sign-in was cancelled because a newer one started.";
    }
};

/// Opens an address in the user's default browser. Must not wait for the browser to close.
using BrowserOpener = std::function<void(const std::string &url)>;

/// The desktop's opener: "xdg-open <url>" with a fixed argument list (no shell), for http and
/// https addresses only; its answer is logged, never waited on beyond a short limit.
BrowserOpener xdgBrowserOpener(ProcessRunner &runner);

/// One pending browser sign-in at a time. `open` opens the page and blocks its worker thread
/// until `deliver` hands in a callback that carries an auth payload ("code", "error" or
/// "access_token" in the query, "access_token=" or "error=" in the fragment), the limit passes
/// (`OAuthBridgeError`), or a newer `open` replaces the wait (`OAuthBridgeCancelled`). A callback
/// with nothing waiting is logged and dropped, never kept for a later `open`. Callback addresses
/// reach the log without their query and fragment. The lock guards only the slot. Any thread;
/// owned by the composition root, shared with the auth adapter; borrows the clock.
class OAuthBrowserBridge {
public:
    OAuthBrowserBridge(BrowserOpener opener, Clock &clock);
    ~OAuthBrowserBridge();
    OAuthBrowserBridge(const OAuthBrowserBridge &) = delete;
    OAuthBrowserBridge &operator=(const OAuthBrowserBridge &) = delete;

    /// Returns the accepted callback address, whole. `limit` must not be negative
    /// (`std::invalid_argument`). The wait is in place before the browser opens, so a fast
    /// callback is not lost.
    std::string open(const std::string &url, Clock::Duration limit);
    void deliver(const std::string &url);

    /// `url` without its query and fragment, for logs.
    static std::string loggable(const std::string &url);

    struct Wait;
    struct Slot;

private:
    BrowserOpener m_opener;
    Clock &m_clock;
    const Logger m_log;
    // Shared with the timers, which may outlive the bridge.
    const std::shared_ptr<Slot> m_slot;
};

} // namespace sayvelo
