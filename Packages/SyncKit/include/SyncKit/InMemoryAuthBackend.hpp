// A sign-in backend whose behaviour its owner installs as handler functions.
#pragma once

#include "SyncKit/AuthBackend.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <functional>

namespace sayvelo {

/// The behaviour an `InMemoryAuthBackend` runs; each may be absent. They run on the caller's
/// thread and may throw any error.
struct InMemoryAuthHandlers {
    std::function<AuthSession(const std::string &email, const std::string &password)> signUp =
        nullptr;
    std::function<AuthSession(const std::string &email, const std::string &password)> signIn =
        nullptr;
    std::function<AuthSession(const OAuthProvider &provider)> oauth = nullptr;
    std::function<void()> signOut = nullptr;
};

/// Keeps the session in memory and reports its changes; sign-up, sign-in, browser sign-in and
/// sign-out do what the handlers given at construction do. A missing handler makes sign-up,
/// sign-in and browser sign-in fail with `AuthError::unknown` ("no signUp handler registered",
/// ...), makes `handleCallback` do nothing and `signOut` succeed. A handler's failure reaches the
/// caller unchanged (except in `handleCallback`, which drops it) and changes nothing.
/// Handlers run outside the lock. Never emits a token refresh or user update.
/// Any thread; serialises internally. Owned by the `AuthStore` (or the test) given it.
class InMemoryAuthBackend final : public AuthBackend {
public:
    using Handlers = InMemoryAuthHandlers;

    explicit InMemoryAuthBackend(std::optional<AuthSession> initialSession = std::nullopt,
                                 Handlers handlers = {});

    std::shared_ptr<Channel<AuthChange>> changes() override { return m_changes; }
    std::optional<AuthSession> currentSession() override;
    std::optional<AuthSession> signUp(const std::string &email,
                                      const std::string &password) override;
    AuthSession signIn(const std::string &email, const std::string &password) override;
    void signInWithOAuth(const OAuthProvider &provider,
                         const std::optional<std::string> &scopes) override;
    void handleCallback(const std::string &url) override;
    void signOut() override;

private:
    /// Stores `session` and reports it as a sign-in.
    void signedIn(const AuthSession &session);

    const std::shared_ptr<Channel<AuthChange>> m_changes;
    const Handlers m_handlers;
    Mutex m_mutex;
    std::optional<AuthSession> m_current SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
