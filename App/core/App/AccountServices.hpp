// The sync engine and the product cloud as the application shell drives them.
#pragma once

#include <Core/UniqueFunction.hpp>
#include <SyncKit/AuthSession.hpp>

#include <chrono>
#include <cstdint>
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
};

/// The plan and credits the product cloud reports. Plain value; any thread.
struct CloudAccountUsage {
    std::string plan;
    std::int64_t creditBalance = 0;
    friend bool operator==(const CloudAccountUsage &, const CloudAccountUsage &) = default;
};

/// The product cloud client: device registration, usage and the last request error. Every
/// operation handles and records its own failures. Main thread only, with completions as
/// `AccountSync`. Owned by the `AppEnvironment`.
class CloudAccount {
public:
    virtual ~CloudAccount() = default;
    virtual const std::optional<CloudAccountUsage> &usage() const = 0;
    virtual void setUsage(std::optional<CloudAccountUsage> usage) = 0;
    virtual const std::optional<std::string> &lastError() const = 0;
    virtual void setLastError(std::optional<std::string> error) = 0;
    /// Registers this device unless a device key is stored.
    virtual void bootstrap(Completion done) = 0;
    /// Binds the device to the session's user, then refreshes usage.
    virtual void bindCurrentUser(const AuthSession &session, Completion done) = 0;
    virtual void refreshUsage(const AuthSession &session, Completion done) = 0;
};

/// The product cloud while no client is built: no usage ever arrives and every request
/// completes at once. Main thread only.
class UnconnectedCloudAccount final : public CloudAccount {
public:
    const std::optional<CloudAccountUsage> &usage() const override { return m_usage; }
    void setUsage(std::optional<CloudAccountUsage> usage) override { m_usage = std::move(usage); }
    const std::optional<std::string> &lastError() const override { return m_lastError; }
    void setLastError(std::optional<std::string> error) override { m_lastError = std::move(error); }
    void bootstrap(Completion done) override { done(); }
    void bindCurrentUser(const AuthSession &, Completion done) override { done(); }
    void refreshUsage(const AuthSession &, Completion done) override { done(); }

private:
    std::optional<CloudAccountUsage> m_usage;
    std::optional<std::string> m_lastError;
};

} // namespace sayvelo
