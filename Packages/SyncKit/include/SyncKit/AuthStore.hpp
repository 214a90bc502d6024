// The one object through which the application signs in, signs up, signs out and learns of
// session changes.
#pragma once

#include "SyncKit/AuthBackend.hpp"
#include "SyncKit/AuthChange.hpp"
#include "SyncKit/AuthSession.hpp"

#include <Core/Assert.hpp>
#include <Core/Channel.hpp>
#include <Core/Mutex.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sayvelo {

/// Keeps the current session and relays every change the backend reports, first into `current`
/// and then onto `events` (which keeps the newest 16 undelivered changes for its one consumer).
/// Operations block the calling worker thread while the backend answers; the store's lock is
/// never held across a backend call, so other operations run in between. Backend failures
/// reach the caller unchanged and leave `current` as it was.
/// Any thread; serialises internally. Owned by the composition root; owns its backend.
class AuthStore {
public:
    static constexpr std::size_t kEventBufferSize = 16;

    explicit AuthStore(std::unique_ptr<AuthBackend> backend);
    /// Stops the relay and waits for it.
    ~AuthStore();
    AuthStore(const AuthStore &) = delete;
    AuthStore &operator=(const AuthStore &) = delete;

    /// Loads the current session (a failure leaves it absent, unreported) and starts the relay.
    /// A call while a relay runs or another start is still loading returns at once. Throws
    /// `std::system_error` when the relay's thread cannot be started; a later call tries again.
    void start();
    /// Cancels the relay and waits for it to end. `current` and `events` stay as they are.
    void stop();

    std::optional<AuthSession> signUp(const std::string &email, const std::string &password);
    AuthSession signIn(const std::string &email, const std::string &password);
    /// After the backend's browser sign-in succeeds, re-reads the session; a failing or empty
    /// re-read is dropped and leaves `current` as it was.
    void signInWithOAuth(const OAuthProvider &provider, const std::optional<std::string> &scopes);
    /// Passes the address to the backend; never throws.
    void handleCallback(const std::string &url);
    void signOut();

    std::optional<AuthSession> current() const;
    bool isSignedIn() const;
    /// The change stream; one consumer.
    std::shared_ptr<Channel<AuthChange>> events() const { return m_events; }

private:
    void setCurrent(std::optional<AuthSession> session);
    void relay(std::stop_token stop, std::shared_ptr<Channel<AuthChange>> changes);

    const std::unique_ptr<AuthBackend> m_backend;
    const std::shared_ptr<Channel<AuthChange>> m_events;
    mutable Mutex m_mutex;
    std::optional<AuthSession> m_current SAYVELO_GUARDED_BY(m_mutex);
    bool m_starting SAYVELO_GUARDED_BY(m_mutex) = false;
    // Stopping joins the relay outside m_mutex, so this has its own lock.
    std::mutex m_relayMutex;
    std::jthread m_relay;
};

} // namespace sayvelo
