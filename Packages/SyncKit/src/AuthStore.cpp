// The auth store: session loading, the relay of backend changes and the sign-in operations.
#include "SyncKit/AuthStore.hpp"

#include <system_error>

namespace sayvelo {

AuthStore::AuthStore(std::unique_ptr<AuthBackend> backend)
    : m_backend(std::move(backend)),
      m_events(std::make_shared<Channel<AuthChange>>(BufferingPolicy::keepNewest(kEventBufferSize)))
{
    SAYVELO_ASSERT(m_backend && "an auth store needs a backend");
}

AuthStore::~AuthStore()
{
    stop();
}

void AuthStore::start()
{
    {
        MutexLock lock(m_mutex);
        if (m_starting) {
            return;
        }
        m_starting = true;
    }
    {
        std::lock_guard relayLock(m_relayMutex);
        if (m_relay.joinable()) {
            MutexLock lock(m_mutex);
            m_starting = false;
            return;
        }
    }

    std::optional<AuthSession> session;
    try {
        session = m_backend->currentSession();
    } catch (const std::exception &) {
        // Unable to tell counts as signed out; the relay fills `current` on a later sign-in.
    }
    setCurrent(std::move(session));

    {
        std::lock_guard relayLock(m_relayMutex);
        try {
            m_relay = std::jthread([this, changes = m_backend->changes()](std::stop_token stop) {
                relay(stop, changes);
            });
        } catch (const std::system_error &) {
            // The kernel refused the thread; a later start tries again.
            MutexLock lock(m_mutex);
            m_starting = false;
            throw;
        }
    }
    MutexLock lock(m_mutex);
    m_starting = false;
}

void AuthStore::stop()
{
    std::jthread relay;
    {
        std::lock_guard relayLock(m_relayMutex);
        relay = std::move(m_relay);
    }
    // The relay may be waiting for m_mutex; joining outside every lock lets it finish.
    if (relay.joinable()) {
        relay.request_stop();
        relay.join();
    }
}

void AuthStore::relay(std::stop_token stop, std::shared_ptr<Channel<AuthChange>> changes)
{
    while (auto change = changes->receive(stop)) {
        setCurrent(change->session());
        m_events->send(std::move(*change));
    }
}

std::optional<AuthSession> AuthStore::signUp(const std::string &email, const std::string &password)
{
    auto session = m_backend->signUp(email, password);
    if (session) {
        setCurrent(session);
    }
    return session;
}

AuthSession AuthStore::signIn(const std::string &email, const std::string &password)
{
    auto session = m_backend->signIn(email, password);
    setCurrent(session);
    return session;
}

void AuthStore::signInWithOAuth(const OAuthProvider &provider,
                                const std::optional<std::string> &scopes)
{
    m_backend->signInWithOAuth(provider, scopes);
    try {
        if (auto session = m_backend->currentSession()) {
            setCurrent(std::move(session));
        }
    } catch (const std::exception &) {
        // The sign-in itself succeeded; the relay sets `current` when the backend reports it.
    }
}

void AuthStore::handleCallback(const std::string &url)
{
    m_backend->handleCallback(url);
}

void AuthStore::signOut()
{
    m_backend->signOut();
    setCurrent(std::nullopt);
}

std::optional<AuthSession> AuthStore::current() const
{
    MutexLock lock(m_mutex);
    return m_current;
}

bool AuthStore::isSignedIn() const
{
    MutexLock lock(m_mutex);
    return m_current.has_value();
}

void AuthStore::setCurrent(std::optional<AuthSession> session)
{
    MutexLock lock(m_mutex);
    m_current = std::move(session);
}

} // namespace sayvelo
