// The sync engine and the product cloud as the application shell drives them.
#pragma once

#include "Cloud/CloudError.hpp"
#include "Cloud/CloudUsage.hpp"
#include "Shell/ObserverList.hpp"

#include <Core/Outcome.hpp>
#include <Core/UniqueFunction.hpp>
#include <SyncKit/AuthSession.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

/// Called once, on the main thread, when an operation below has finished.
using Completion = UniqueFunction<void()>;

/// The record sync engine. `bind` and `clear` on the main thread: each returns at once and calls
/// its completion later on the main thread. `scheduleFlush` from any thread. Owned by the
/// `AppEnvironment`; absent when the backend is not configured.
class AccountSync {
public:
    virtual ~AccountSync() = default;
    virtual void bind(const AuthSession &session, Completion done) = 0;
    virtual void clear(Completion done) = 0;
    /// Restarts the debounce of the next flush; does nothing while the engine is stopped.
    virtual void scheduleFlush(std::chrono::milliseconds debounce) = 0;
    /// Runs one push pass now (after the binds and clears asked for before it); `done` follows
    /// its end. Nothing is pushed while the engine is not bound.
    virtual void flush(Completion done) = 0;
};

/// The product cloud client: device registration, usage, the page addresses of checkout and
/// the billing portal, and the last request error. It holds the observable state (`usage`,
/// `isRefreshing`, `lastError`) and tells its observers after each real change of any of them;
/// assigning a value equal to the current one tells nobody. The requests handle and record their
/// own failures, except the two page addresses, which go to the caller. Main thread only, with
/// completions as `AccountSync`. Owned by the `AppEnvironment`.
class CloudAccount {
public:
    using ObserverId = ObserverList<>::Id;
    /// Receives a page address (an https address) or the request's error.
    using AddressCompletion = UniqueFunction<void(Outcome<std::string, CloudError>)>;

    virtual ~CloudAccount() = default;

    /// The last usage record received; none at start and after sign-out.
    const std::optional<CloudUsage> &usage() const { return m_usage; }
    void setUsage(std::optional<CloudUsage> usage);
    /// The description of the last failed registration, bind or usage refresh.
    const std::optional<std::string> &lastError() const { return m_lastError; }
    void setLastError(std::optional<std::string> error);
    /// True while a usage refresh runs.
    bool isRefreshing() const { return m_isRefreshing; }

    /// Registers this device unless a device key is stored.
    virtual void bootstrap(Completion done) = 0;
    /// Binds the device to the session's user, then refreshes usage.
    virtual void bindCurrentUser(const AuthSession &session, Completion done) = 0;
    virtual void refreshUsage(const AuthSession &session, Completion done) = 0;
    /// The address of a checkout page for the session's account.
    virtual void startCheckout(const AuthSession &session, AddressCompletion done) = 0;
    /// The address of the account's billing portal.
    virtual void openBillingPortal(const AuthSession &session, AddressCompletion done) = 0;

    /// Calls `observer` after every real change of `usage`, `isRefreshing` or `lastError`,
    /// until removed.
    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

protected:
    void setRefreshing(bool refreshing);

private:
    std::optional<CloudUsage> m_usage;
    std::optional<std::string> m_lastError;
    bool m_isRefreshing = false;
    ObserverList<> m_observers;
};

/// A product cloud that is never reached: no usage ever arrives, every request completes at
/// once, and the page addresses fail as unreachable. For screens shown without a cloud (tests,
/// previews). Main thread only.
class UnconnectedCloudAccount final : public CloudAccount {
public:
    void bootstrap(Completion done) override { done(); }
    void bindCurrentUser(const AuthSession &, Completion done) override { done(); }
    void refreshUsage(const AuthSession &, Completion done) override { done(); }
    void startCheckout(const AuthSession &, AddressCompletion done) override;
    void openBillingPortal(const AuthSession &, AddressCompletion done) override;
};

} // namespace sayvelo
