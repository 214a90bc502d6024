// The user interface's copy of the current account session.
#pragma once

#include <SyncKit/AuthChange.hpp>
#include <SyncKit/AuthSession.hpp>

#include <Core/Assert.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace sayvelo {

/// Mirrors the auth store's session for the views, which read it synchronously. Seeded once
/// after the auth store has started, then follows every change the store emits (the start-up
/// job posts each one to the main queue). Observers are told only when the session really
/// changes: absent to present, present to absent, or to a session that differs in any field.
/// Main thread only. Owned by the composition root.
class AuthState {
public:
    using ObserverId = std::uint64_t;

    explicit AuthState(std::optional<AuthSession> initial = std::nullopt);

    /// Sets the session to `session`.
    void seed(std::optional<AuthSession> session);
    /// Sets the session to the change's session (none for a sign-out).
    void apply(const AuthChange &change);

    const std::optional<AuthSession> &session() const;
    /// The session's e-mail address; none without a session or when the session has none.
    std::optional<std::string> email() const;
    bool isSignedIn() const;

    /// Calls `observer` after every real change of the session, until removed.
    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    void store(std::optional<AuthSession> session);

    std::optional<AuthSession> m_session;
    std::map<ObserverId, std::function<void()>> m_observers;
    ObserverId m_nextObserverId = 1;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
