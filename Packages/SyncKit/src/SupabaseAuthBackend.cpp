// Sign-in, sign-up, browser sign-in and sign-out of the running application, and their errors.
#include "SyncKit/SupabaseAuthBackend.hpp"

#include "SyncKit/GoTrueClient.hpp"
#include "SyncKit/GoTrueError.hpp"
#include "SyncKit/OAuthBrowserBridge.hpp"

#include <algorithm>
#include <cctype>

namespace sayvelo {
namespace {

// Connects the GoTrue client to the application's own session, change and error types. A listener
// thread, started by the constructor and joined by the destructor, reads client events, translates
// them and puts the results on m_changes. Sign-in, sign-up and sign-out run on the caller's thread
// and turn the client's exceptions into AuthError. Browser sign-in waits on m_bridge for a
// callback URL, which handleCallback hands in from outside.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The search is case-sensitive, so callers pass lowered text and the needles must be written in
// lower case.
bool containsAny(const std::string &text, std::initializer_list<const char *> needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&](const char *needle) { return text.find(needle) != std::string::npos; });
}

AuthSession toAuthSession(const GoTrueSession &session)
{
    return AuthSession(session.user.id, session.user.email, session.accessToken,
                       session.refreshToken, session.expiresAt);
}

/// The readable message of a failure: the service's own text where there is one.
std::string readableMessage(const std::exception &failure)
{
    if (const auto *error = dynamic_cast<const GoTrueError *>(&failure)) {
        return error->message();
    }
    return failure.what();
}

} // namespace

SupabaseAuthBackend::SupabaseAuthBackend(std::shared_ptr<GoTrueClient> client,
                                         std::shared_ptr<OAuthBrowserBridge> bridge)
    : m_client(std::move(client)), m_bridge(std::move(bridge)), m_log(Log::make("SupabaseAuth")),
      m_changes(std::make_shared<Channel<AuthChange>>(BufferingPolicy::keepNewest(16)))
{
    // Started in the body, after the client, log and channel members are set, because listen()
    // uses them from the new thread right away.
    m_listener = std::jthread([this](std::stop_token stop) { listen(stop); });
}

SupabaseAuthBackend::~SupabaseAuthBackend()
{
    // The listener must be stopped and joined before the channel closes, since until then it may
    // still be sending to m_changes.
    m_listener.request_stop();
    if (m_listener.joinable()) {
        m_listener.join();
    }
    m_changes->close();
}

// This one thread does all the forwarding, so changes keep the order of the client's events. The
// loop ends when receive() returns nothing.
void SupabaseAuthBackend::listen(std::stop_token stop)
{
    const auto events = m_client->authStateChanges();
    while (auto event = events->receive(stop)) {
        m_log->info("authStateChanges event={} hasSession={}", event->name,
                    event->session.has_value());
        const auto change = translate(*event);
        if (!change) {
            m_log->info("→ event not translated (dropped)");
            continue;
        }
        m_changes->send(*change);
        m_log->info("→ yielded {}", caseName(change->kind()));
    }
}

std::optional<AuthChange> SupabaseAuthBackend::translate(const GoTrueEvent &event)
{
    // Checked before the session test because a sign-out needs no session; any other event without
    // one is dropped.
    if (event.name == "SIGNED_OUT") {
        return AuthChange::signedOut();
    }
    if (!event.session) {
        return std::nullopt;
    }
    auto session = toAuthSession(*event.session);
    // A session present at start is reported just like a fresh sign-in, so observers cannot tell
    // the two apart.
    if (event.name == "INITIAL_SESSION" || event.name == "SIGNED_IN") {
        return AuthChange::signedIn(std::move(session));
    }
    if (event.name == "TOKEN_REFRESHED") {
        return AuthChange::tokenRefreshed(std::move(session));
    }
    if (event.name == "USER_UPDATED" || event.name == "PASSWORD_RECOVERY" ||
        event.name == "USER_DELETED" || event.name == "MFA_CHALLENGE_VERIFIED") {
        return AuthChange::userUpdated(std::move(session));
    }
    return std::nullopt;
}

// Classifies by message text first and by error kind last, so the order matters: a transport
// failure whose text contains "cancelled" becomes oauthCancelled, not networkFailure. Matching
// uses the lowered copy, while the errors that carry a message get the original text.
AuthError SupabaseAuthBackend::mapError(const std::exception &failure)
{
    const auto text = readableMessage(failure);
    const auto lower = lowered(text);
    if (containsAny(lower, {"invalid login credentials", "invalid credentials",
                            "invalid email or password"})) {
        return AuthError::invalidCredentials();
    }
    if (containsAny(lower, {"email not confirmed", "confirm your email"})) {
        return AuthError::emailNotConfirmed();
    }
    // Both spellings are needed, as neither contains the other.
    if (containsAny(lower, {"cancelled", "canceled"})) {
        return AuthError::oauthCancelled();
    }
    const auto *error = dynamic_cast<const GoTrueError *>(&failure);
    if (error && error->kind() == GoTrueError::Kind::Transport) {
        return AuthError::networkFailure(text);
    }
    return AuthError::unknown(text);
}

// Having no session is an ordinary answer here, recognised by its message and returned as an empty
// optional. Other failures are thrown as unknown without passing through mapError, so even a
// transport failure is reported that way.
std::optional<AuthSession> SupabaseAuthBackend::currentSession()
{
    try {
        return toAuthSession(m_client->session());
    } catch (const std::exception &failure) {
        if (containsAny(lowered(failure.what()),
                        {"session not found", "no session", "sessionmissing"})) {
            return std::nullopt;
        }
        throw AuthError::unknown(readableMessage(failure));
    }
}

// Returns a session or throws; the optional is never empty. An account created without a session
// is reported as emailNotConfirmed.
std::optional<AuthSession> SupabaseAuthBackend::signUp(const std::string &email,
                                                       const std::string &password)
{
    // The placeholder user lets the result be declared outside the try block and read after it.
    GoTrueClient::SignUpResult result = GoTrueUser{};
    try {
        result = m_client->signUp(email, password);
    } catch (const std::exception &failure) {
        throw mapError(failure);
    }
    if (const auto *session = std::get_if<GoTrueSession>(&result)) {
        return toAuthSession(*session);
    }
    throw AuthError::emailNotConfirmed();
}

AuthSession SupabaseAuthBackend::signIn(const std::string &email, const std::string &password)
{
    try {
        return toAuthSession(m_client->signInWithPassword(email, password));
    } catch (const std::exception &failure) {
        throw mapError(failure);
    }
}

// The session the client returns is used only for logging. Nothing is sent to m_changes here, so
// observers learn of the sign-in only if the client's own event reaches listen().
void SupabaseAuthBackend::signInWithOAuth(const OAuthProvider &provider,
                                          const std::optional<std::string> &scopes)
{
    m_log->info("signInWithOAuth({}) → starting SDK flow with launchFlow bridge",
                provider.rawValue());
    auto launch = [this](const std::string &authorizeURL) {
        m_log->info("launchFlow called with url={}", authorizeURL);
        auto callback = m_bridge->open(authorizeURL, kBrowserSignInLimit);
        m_log->info("launchFlow received callback={}", OAuthBrowserBridge::loggable(callback));
        return callback;
    };
    try {
        const auto session =
            m_client->signInWithOAuth(std::string(provider.rawValue()), scopes, launch);
        m_log->info("signInWithOAuth SDK call returned — session.user.email={}",
                    Private{session.user.email.value_or("nil")});
    } catch (const std::exception &failure) {
        m_log->error("signInWithOAuth failed: {}", failure.what());
        throw mapError(failure);
    }
}

void SupabaseAuthBackend::handleCallback(const std::string &url)
{
    m_bridge->deliver(url);
}

void SupabaseAuthBackend::signOut()
{
    try {
        m_client->signOut();
    } catch (const std::exception &failure) {
        // Skips mapError, so each sign-out failure has the same kind whatever its text says.
        throw AuthError::signOutFailed(readableMessage(failure));
    }
}

} // namespace sayvelo
