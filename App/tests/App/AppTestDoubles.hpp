// Stand-ins for the account, sync and cloud services and a platform that records what it is asked.
#pragma once

#include <App/AppPlatform.hpp>
#include <SyncKit/AuthBackend.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sayvelo::test {

/// Records every request; each completes at once. Main thread only.
class RecordingCloud final : public CloudAccount {
public:
    void bootstrap(Completion done) override;
    void bindCurrentUser(const AuthSession &session, Completion done) override;
    void refreshUsage(const AuthSession &session, Completion done) override;
    void startCheckout(const AuthSession &, AddressCompletion) override {}
    void openBillingPortal(const AuthSession &, AddressCompletion) override {}

    int bootstraps = 0;
    /// Makes `bootstrap` throw instead of completing.
    bool bootstrapThrows = false;
    std::vector<std::string> boundUsers;
    std::vector<std::string> refreshedUsers;
};

/// A sign-in backend with a stored session and a change stream the test feeds; records the
/// callback addresses it is handed. Any thread.
class ScriptedAuthBackend final : public AuthBackend {
public:
    explicit ScriptedAuthBackend(std::optional<AuthSession> stored) : m_stored(std::move(stored)) {}
    std::shared_ptr<Channel<AuthChange>> changes() override { return m_changes; }
    std::optional<AuthSession> currentSession() override;
    std::optional<AuthSession> signUp(const std::string &, const std::string &) override;
    AuthSession signIn(const std::string &, const std::string &) override;
    void signInWithOAuth(const OAuthProvider &, const std::optional<std::string> &) override {}
    void handleCallback(const std::string &url) override;
    void signOut() override {}

    std::vector<std::string> callbacks() const;

private:
    mutable std::mutex m_mutex;
    std::optional<AuthSession> m_stored;
    std::vector<std::string> m_callbacks;
    std::shared_ptr<Channel<AuthChange>> m_changes = std::make_shared<Channel<AuthChange>>();
};

/// Records binds, clears and flush requests (the last from any thread).
class RecordingSync final : public AccountSync {
public:
    void bind(const AuthSession &session, Completion done) override;
    void clear(Completion done) override;
    void scheduleFlush(std::chrono::milliseconds debounce) override;
    void flush(Completion done) override
    {
        ++flushes;
        done();
    }

    std::vector<std::string> boundUsers;
    int clears = 0;
    std::atomic<int> flushes{0};
    std::atomic<long long> lastDebounceMs{0};
};

/// Hands the environment the doubles above and records alerts and activations.
class TestPlatform final : public AppPlatform {
public:
    /// With `backendConfigured`, an auth store holding `storedSession` and a sync engine.
    explicit TestPlatform(bool backendConfigured = false,
                          std::optional<AuthSession> storedSession = std::nullopt);

    /// A registry whose modifier-only monitor never reports a key, so no test touches X.
    std::unique_ptr<HotkeyRegistry> makeHotkeyRegistry() override;
    std::optional<AccountBackend> buildAccountBackend(Database &database, MainQueue &mainQueue,
                                                      Clock &clock) override;
    std::unique_ptr<CloudAccount> makeCloud(SettingsStore &settings, MainQueue &mainQueue,
                                            Clock &clock) override;
    void startCrashReporting(MainQueue &) override
    {
        ++crashReportingStarts;
        if (crashReportingThrows) {
            throw std::runtime_error("[json.exception.type_error.302] type must be number");
        }
    }
    void presentAlert(const AppAlert &alert) override { alerts.push_back(alert); }
    void activateApplication() override { ++activations; }

    RecordingCloud *cloud = nullptr;
    /// The backend of the auth store, which reports its changes onward to the store's stream.
    ScriptedAuthBackend *auth = nullptr;
    RecordingSync *sync = nullptr;
    std::vector<AppAlert> alerts;
    int activations = 0;
    int crashReportingStarts = 0;
    bool crashReportingThrows = false;

private:
    bool m_backendConfigured;
    std::optional<AuthSession> m_storedSession;
};

AuthSession sessionFor(const std::string &userID);

} // namespace sayvelo::test
