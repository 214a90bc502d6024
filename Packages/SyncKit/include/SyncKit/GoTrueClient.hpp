// Our client of the backend's auth service (GoTrue's REST interface).
#pragma once

#include <Core/Assert.hpp>
#include <Core/Channel.hpp>
#include <Core/Clock.hpp>
#include <Core/Log.hpp>
#include <Core/Mutex.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace sayvelo {

class HTTPClient;
class SettingsBackend;

/// The account a session belongs to, as the service gives it.
struct GoTrueUser {
    /// The service's UUID in its canonical upper-case form.
    std::string id;
    std::optional<std::string> email;
    friend bool operator==(const GoTrueUser &, const GoTrueUser &) = default;
};

/// A session of the service. Plain value; any thread.
struct GoTrueSession {
    std::string accessToken;
    std::string refreshToken;
    /// Absolute expiry of `accessToken`.
    Instant expiresAt;
    GoTrueUser user;
    friend bool operator==(const GoTrueSession &, const GoTrueSession &) = default;
};

/// One auth-state change: the service's event name ("INITIAL_SESSION", "SIGNED_IN",
/// "SIGNED_OUT", "TOKEN_REFRESHED", ...) and the session after it, if any.
struct GoTrueEvent {
    std::string name;
    std::optional<GoTrueSession> session;
};

/// Signs in with a password or through the browser (PKCE), signs up, refreshes and signs out
/// against "<address>/auth/v1", holds the one session and keeps it fresh. Every request carries
/// the public key; requests for a user carry its access token. The session, refresh token
/// included, is kept in the given secret store (the desktop keyring) so that a restart finds it;
/// when that store fails, the session lives in memory only and is never written anywhere else.
/// Refreshes are serialised, because the service rotates refresh tokens: a second refresh with a
/// spent token would sign the user out. A background thread reports the session found at start
/// as "INITIAL_SESSION" (refreshed first when it has expired) and then refreshes the session
/// shortly before it expires; its waits use the injected clock.
/// Any thread; serialises internally. Shared by the auth adapter, the remote sink and the
/// realtime client; borrows the HTTP client, the secret store and the clock.
class GoTrueClient {
public:
    struct Options {
        /// Where the browser sign-in returns to (given to the service as "redirect_to").
        std::string redirectURL;
        /// How often the background thread looks at the session's expiry.
        std::chrono::seconds refreshTick{10};
        /// A session this close to its expiry is refreshed.
        std::chrono::seconds refreshMargin{30};
        /// The longest one request may take as a whole, and may go without a byte moving.
        std::chrono::milliseconds requestTimeout{10'000};
    };
    /// Opens the authorisation address in the browser and gives back the callback address it
    /// returned with, whole; throws when the sign-in ends otherwise.
    using LaunchStep = std::function<std::string(const std::string &authorizeURL)>;
    /// A session, or only the user when the service wants the e-mail address confirmed first.
    using SignUpResult = std::variant<GoTrueSession, GoTrueUser>;

    /// The name the session is kept under in the secret store.
    static constexpr std::string_view kSessionKey = "auth.session";

    /// `sessionStore` may be null (nothing is kept across runs). Throws `std::system_error`
    /// when the kernel refuses the background thread.
    GoTrueClient(HTTPClient &http, std::string baseURL, std::string anonKey,
                 SettingsBackend *sessionStore, Clock &clock, Options options);
    /// Stops the background thread and ends the event stream.
    ~GoTrueClient();
    GoTrueClient(const GoTrueClient &) = delete;
    GoTrueClient &operator=(const GoTrueClient &) = delete;

    /// The auth-state changes in the order they happened. One consumer; keeps every event.
    std::shared_ptr<Channel<GoTrueEvent>> authStateChanges() const { return m_events; }

    /// The current session, refreshed first when it is about to expire. Throws
    /// `GoTrueError::sessionMissing` when signed out, or the refresh's failure.
    GoTrueSession session();
    /// The access token held right now, without any request; none when signed out.
    std::optional<std::string> accessToken() const;

    SignUpResult signUp(const std::string &email, const std::string &password);
    GoTrueSession signInWithPassword(const std::string &email, const std::string &password);
    /// Builds the authorisation address for `provider` with a fresh PKCE verifier, runs `launch`,
    /// and exchanges the code of the callback it gives back with that verifier, so only the
    /// callback of this very sign-in can complete it. An "error" in the callback fails with the
    /// service's description.
    GoTrueSession signInWithOAuth(const std::string &provider,
                                  const std::optional<std::string> &scopes,
                                  const LaunchStep &launch);
    /// Exchanges the refresh token for a new session; one refresh at a time.
    GoTrueSession refreshSession();
    /// Ends every session of the user on every device ("scope=global"). A failure keeps the
    /// session; an answer that the session is already gone counts as success.
    void signOut();

    /// The address the service's authorize endpoint is reached at, for `provider`.
    std::string authorizeURL(const std::string &provider, const std::optional<std::string> &scopes,
                             const std::string &codeChallenge) const;

private:
    std::string post(const std::string &path, const std::string &body,
                     const std::optional<std::string> &bearer, std::int64_t *status = nullptr);
    GoTrueSession refresh(const char *event);
    GoTrueSession acceptSession(const std::string &body, const char *event);
    void setSession(std::optional<GoTrueSession> session, const char *event);
    std::optional<GoTrueSession> currentLocked() const SAYVELO_REQUIRES(m_mutex);
    void keep(const std::optional<GoTrueSession> &session);
    void run(std::stop_token stop);

    HTTPClient &m_http;
    const std::string m_baseURL;
    const std::string m_anonKey;
    SettingsBackend *const m_store;
    Clock &m_clock;
    const Options m_options;
    const Logger m_log;
    const std::shared_ptr<Channel<GoTrueEvent>> m_events;

    // Held for a whole refresh, so a rotated refresh token is never spent twice.
    std::mutex m_refreshMutex;
    mutable Mutex m_mutex;
    std::optional<GoTrueSession> m_session SAYVELO_GUARDED_BY(m_mutex);
    bool m_storeFailed SAYVELO_GUARDED_BY(m_mutex) = false;
    // Counts session changes, so the kept session never overwrites a newer sign-in.
    std::uint64_t m_generation SAYVELO_GUARDED_BY(m_mutex) = 0;
    std::jthread m_refresher;
};

} // namespace sayvelo
