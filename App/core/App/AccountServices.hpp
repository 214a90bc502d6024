// The account, sync and product-cloud services as the application shell drives them.
#pragma once

#include <Core/AppClock.hpp>
#include <Core/Channel.hpp>
#include <Core/UniqueFunction.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// Called once, on the main thread, when an operation below has finished.
using Completion = UniqueFunction<void()>;

/// The signed-in user and the tokens of the account backend. Plain value; any thread.
struct AccountSession {
    std::string userID;
    std::optional<std::string> email;
    std::string accessToken;
    std::optional<std::string> refreshToken;
    Instant expiresAt{};
    friend bool operator==(const AccountSession &, const AccountSession &) = default;
};

/// One change of the signed-in state; `session` is set for every kind but `SignedOut`. Plain
/// value; any thread.
struct AccountChange {
    enum class Kind { SignedIn, TokenRefreshed, UserUpdated, SignedOut };
    Kind kind = Kind::SignedOut;
    std::optional<AccountSession> session;
};

/// The case name a log line shows for a change; never its session.
std::string_view caseName(AccountChange::Kind kind);

/// The account backend's sign-in store. Main thread only: each operation returns at once and
/// calls its completion later on the main thread. Owned by the `AppEnvironment`; absent when the
/// backend is not configured.
class AccountAuth {
public:
    virtual ~AccountAuth() = default;
    /// Loads the stored session into `current` and starts relaying changes to `events`; a
    /// second call does nothing.
    virtual void start(Completion done) = 0;
    virtual std::optional<AccountSession> current() const = 0;
    /// The changes, newest 16 kept; read by exactly one reader, the application's auth loop.
    virtual std::shared_ptr<Channel<AccountChange>> events() const = 0;
    /// Completes a browser sign-in from the callback address; handles its own errors.
    virtual void handleCallback(const std::string &url, Completion done) = 0;
};

/// The record sync engine. `bind` and `clear` as `AccountAuth`; `scheduleFlush` from any thread.
/// Owned by the `AppEnvironment`; absent when the backend is not configured.
class AccountSync {
public:
    virtual ~AccountSync() = default;
    virtual void bind(const AccountSession &session, Completion done) = 0;
    virtual void clear(Completion done) = 0;
    /// Restarts the debounce of the next flush; does nothing while the engine is stopped.
    virtual void scheduleFlush(std::chrono::milliseconds debounce) = 0;
};

/// The plan and credits the product cloud reports. Plain value; any thread.
struct ProductCloudUsage {
    std::string plan;
    std::int64_t creditBalance = 0;
    friend bool operator==(const ProductCloudUsage &, const ProductCloudUsage &) = default;
};

/// The product cloud client: device registration, usage and the last request error. Every
/// operation handles and records its own failures. Main thread only, as `AccountAuth`. Owned by
/// the `AppEnvironment`.
class ProductCloud {
public:
    virtual ~ProductCloud() = default;
    virtual const std::optional<ProductCloudUsage> &usage() const = 0;
    virtual void setUsage(std::optional<ProductCloudUsage> usage) = 0;
    virtual const std::optional<std::string> &lastError() const = 0;
    virtual void setLastError(std::optional<std::string> error) = 0;
    /// Registers this device unless a device key is stored.
    virtual void bootstrap(Completion done) = 0;
    /// Binds the device to the session's user, then refreshes usage.
    virtual void bindCurrentUser(const AccountSession &session, Completion done) = 0;
    virtual void refreshUsage(const AccountSession &session, Completion done) = 0;
};

/// The product cloud while no client is built: no usage ever arrives and every request
/// completes at once. Main thread only.
class UnconnectedProductCloud final : public ProductCloud {
public:
    const std::optional<ProductCloudUsage> &usage() const override { return m_usage; }
    void setUsage(std::optional<ProductCloudUsage> usage) override { m_usage = std::move(usage); }
    const std::optional<std::string> &lastError() const override { return m_lastError; }
    void setLastError(std::optional<std::string> error) override { m_lastError = std::move(error); }
    void bootstrap(Completion done) override { done(); }
    void bindCurrentUser(const AccountSession &, Completion done) override { done(); }
    void refreshUsage(const AccountSession &, Completion done) override { done(); }

private:
    std::optional<ProductCloudUsage> m_usage;
    std::optional<std::string> m_lastError;
};

} // namespace sayvelo
