// The in-memory sign-in backend: handler calls outside the lock, then state and change.
#include "SyncKit/InMemoryAuthBackend.hpp"

#include "SyncKit/AuthError.hpp"

namespace sayvelo {

// Stands in for a sign-in service by passing requests to caller-supplied handlers and keeping the
// session they return. Sign-up, password sign-in and both OAuth paths end in `signedIn`, which
// stores the session under `m_mutex` and then sends the change on `m_changes`. A session given at
// construction is stored without a change being sent.
InMemoryAuthBackend::InMemoryAuthBackend(std::optional<AuthSession> initialSession,
                                         Handlers handlers)
    : m_changes(std::make_shared<Channel<AuthChange>>(BufferingPolicy::keepNewest(16))),
      m_handlers(std::move(handlers)), m_current(std::move(initialSession))
{
}

std::optional<AuthSession> InMemoryAuthBackend::currentSession()
{
    MutexLock lock(m_mutex);
    return m_current;
}

std::optional<AuthSession> InMemoryAuthBackend::signUp(const std::string &email,
                                                       const std::string &password)
{
    if (!m_handlers.signUp) {
        throw AuthError::unknown("no signUp handler registered");
    }
    // A handler that throws leaves the current session as it was and sends no change, because
    // `signedIn` is not reached.
    auto session = m_handlers.signUp(email, password);
    signedIn(session);
    return session;
}

AuthSession InMemoryAuthBackend::signIn(const std::string &email, const std::string &password)
{
    if (!m_handlers.signIn) {
        throw AuthError::unknown("no signIn handler registered");
    }
    auto session = m_handlers.signIn(email, password);
    signedIn(session);
    return session;
}

void InMemoryAuthBackend::signInWithOAuth(const OAuthProvider &provider,
                                          const std::optional<std::string> & /*scopes*/)
{
    if (!m_handlers.oauth) {
        throw AuthError::unknown("no oauth handler registered");
    }
    signedIn(m_handlers.oauth(provider));
}

void InMemoryAuthBackend::handleCallback(const std::string & /*url*/)
{
    if (!m_handlers.oauth) {
        // Unlike `signInWithOAuth`, a callback without a handler is dropped without an exception.
        return;
    }
    try {
        // The URL is not read, so the handler gets the Google provider whichever provider started
        // the sign-in.
        signedIn(m_handlers.oauth(OAuthProvider::google()));
    } catch (const std::exception &) {
        // A callback has no caller to tell.
    }
}

void InMemoryAuthBackend::signOut()
{
    if (m_handlers.signOut) {
        m_handlers.signOut();
    }
    {
        MutexLock lock(m_mutex);
        m_current.reset();
    }
    m_changes->send(AuthChange::signedOut());
}

void InMemoryAuthBackend::signedIn(const AuthSession &session)
{
    {
        MutexLock lock(m_mutex);
        m_current = session;
    }
    // State is stored first, so a receiver reacting to this change does not find the state from
    // before it.
    m_changes->send(AuthChange::signedIn(session));
}

} // namespace sayvelo
