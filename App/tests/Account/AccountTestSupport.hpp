// Sessions, an auth store over the in-memory backend, and a settings store whose writes fail.
#pragma once

#include <App/AccountServices.hpp>
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SyncKit/AuthBackend.hpp>
#include <SyncKit/AuthError.hpp>
#include <SyncKit/AuthSession.hpp>
#include <SyncKit/AuthStore.hpp>
#include <SyncKit/InMemoryAuthBackend.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace sayvelo::test {

AuthSession accountSession(std::optional<std::string> email);

/// An auth store over the in-memory backend with the given handlers, started.
std::unique_ptr<AuthStore> memoryAuthStore(InMemoryAuthHandlers handlers = {},
                                           std::optional<AuthSession> initial = std::nullopt);

/// User defaults in memory whose writes fail while `failWrites` is set. Any thread.
class FailingDefaults final : public DefaultsStore {
public:
    void remove(std::string_view name) override { m_inner.remove(name); }
    std::optional<std::string> loadData(std::string_view name) override
    {
        return m_inner.loadData(name);
    }
    void storeData(std::string_view name, const std::string &bytes) override;

    std::atomic<bool> failWrites{false};

private:
    InMemoryDefaultsStore m_inner;
};

/// A backend that never holds a session: sign-up answers without one (the address must be
/// confirmed first), the browser sign-in returns without one, sign-in fails with wrong
/// credentials. Any thread.
class SessionlessBackend final : public AuthBackend {
public:
    std::shared_ptr<Channel<AuthChange>> changes() override { return m_changes; }
    std::optional<AuthSession> currentSession() override { return std::nullopt; }
    std::optional<AuthSession> signUp(const std::string &, const std::string &) override
    {
        return std::nullopt;
    }
    AuthSession signIn(const std::string &, const std::string &) override
    {
        throw AuthError::invalidCredentials();
    }
    void signInWithOAuth(const OAuthProvider &, const std::optional<std::string> &) override {}
    void handleCallback(const std::string &) override {}
    void signOut() override {}

private:
    std::shared_ptr<Channel<AuthChange>> m_changes = std::make_shared<Channel<AuthChange>>();
};

/// A sync engine that only counts the passes it is asked for. Main thread only.
class CountingSync final : public AccountSync {
public:
    void bind(const AuthSession &, Completion done) override { done(); }
    void clear(Completion done) override { done(); }
    void scheduleFlush(std::chrono::milliseconds) override {}
    void flush(Completion done) override
    {
        ++flushes;
        done();
    }
    int flushes = 0;
};

} // namespace sayvelo::test
