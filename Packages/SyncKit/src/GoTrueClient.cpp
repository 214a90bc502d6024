// Password, sign-up, browser (PKCE), refresh and sign-out requests of the auth service.
#include "SyncKit/GoTrueClient.hpp"

#include "SyncKit/GoTrueError.hpp"

#include "WebAddress.hpp"

#include <Core/InstantOffset.hpp>
#include <Core/JsonMembers.hpp>
#include <Core/Pkce.hpp>
#include <Core/Uuid.hpp>
#include <SettingsKit/SettingsBackend.hpp>
#include <TranscriptionKit/HTTPClient.hpp>
#include <TranscriptionKit/PercentEncoding.hpp>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

namespace sayvelo {
namespace {

using nlohmann::json;

// Signs an account in and out over HTTP, holds the resulting session and renews it before it
// expires. The helpers turn JSON answers into users, sessions or errors; `post` sends the
// requests, and accepted sessions go through `acceptSession` to `setSession`, which updates
// memory, then the store, then the event channel. A background thread restores the kept session
// first and afterwards checks on each tick whether a refresh is due. `m_mutex` guards the session
// and is not held during a request, while `m_refreshMutex` lets one refresh run at a time, because
// a refresh token is spent by its use.
std::string withoutTrailingSlash(std::string url)
{
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

/// A PKCE verifier (RFC 7636) and its S256 challenge.
std::pair<std::string, std::string> makeVerifierAndChallenge()
{
    auto verifier = Pkce::makeVerifier();
    auto challenge = Pkce::challenge(verifier);
    return {std::move(verifier), std::move(challenge)};
}

// Takes the first non-empty text in key order, so the specific explanation wins over the bare
// "error". For {"error":"invalid_grant","error_description":"Token expired"} the message is "Token
// expired" and the code "invalid_grant". A body that is not a JSON object gives an empty code and
// a message naming the status.
GoTrueError errorFromAnswer(std::int64_t status, const std::string &body)
{
    // With exceptions switched off, a malformed body parses to a discarded value, which is not an
    // object and so falls through to the status text.
    const auto answer = json::parse(body, nullptr, false);
    std::string message;
    std::string code;
    if (answer.is_object()) {
        for (const char *key : {"msg", "message", "error_description", "error"}) {
            if (auto text = JsonMembers::text(answer, key); text && !text->empty()) {
                message = *text;
                break;
            }
        }
        code = JsonMembers::text(answer, "error_code")
                   .value_or(JsonMembers::text(answer, "error").value_or(""));
    }
    if (message.empty()) {
        message = fmt::format("The server answered with status {}.", status);
    }
    return GoTrueError::api(status, std::move(code), std::move(message));
}

GoTrueUser userFrom(const json &user)
{
    const auto id = JsonMembers::text(user, "id");
    const auto uuid = id ? Uuid::parse(*id) : std::nullopt;
    if (!uuid) {
        throw GoTrueError::invalidResponse("The answer names no valid user.");
    }
    auto email = JsonMembers::text(user, "email");
    if (email && email->empty()) {
        email.reset();
    }
    // The id is rewritten in upper case, so the same user compares equal whatever letter case the
    // answer used.
    return GoTrueUser{uuid->uppercaseString(), std::move(email)};
}

/// The session of a token answer (also the form a kept session is stored in).
GoTrueSession sessionFrom(const json &answer, Instant now)
{
    if (!answer.is_object()) {
        throw GoTrueError::invalidResponse("The answer is not a session.");
    }
    auto access = JsonMembers::text(answer, "access_token");
    auto refresh = JsonMembers::text(answer, "refresh_token");
    if (!access || access->empty() || !refresh || refresh->empty()) {
        throw GoTrueError::invalidResponse("The answer carries no tokens.");
    }
    // An absolute "expires_at" wins over the relative "expires_in". With "expires_in" 3600 the
    // session ends an hour after `now`; "expires_at" counts seconds from the epoch, the form
    // `storedForm` writes, so a restored session keeps its original expiry however late it is
    // read.
    std::optional<Instant> expiresAt;
    if (const auto at = JsonMembers::number(answer, "expires_at")) {
        expiresAt = instantOffsetBy(Instant{}, *at);
    } else if (const auto in = JsonMembers::number(answer, "expires_in")) {
        expiresAt = instantOffsetBy(now, *in);
    } else {
        throw GoTrueError::invalidResponse("The answer gives no expiry.");
    }
    // `instantOffsetBy` gives no value for an offset it cannot represent, so an absurd number is
    // refused here instead of overflowing.
    if (!expiresAt) {
        throw GoTrueError::invalidResponse("The answer's expiry is out of range.");
    }
    const auto *user = JsonMembers::find(answer, "user");
    return GoTrueSession{std::move(*access), std::move(*refresh), *expiresAt,
                         userFrom(user ? *user : json())};
}

std::string storedForm(const GoTrueSession &session)
{
    json user{{"id", session.user.id}};
    if (session.user.email) {
        user["email"] = *session.user.email;
    }
    // Whole milliseconds, cut toward 1970: the seconds of the instant itself may round to a double
    // past the last instant, which a later start would refuse and so lose the session.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(session.expiresAt.time_since_epoch());
    // Dividing as a double keeps the milliseconds: 1700000000123 becomes 1700000000.123, which
    // `sessionFrom` reads back.
    const double seconds = static_cast<double>(milliseconds.count()) / 1000;
    return json{{"access_token", session.accessToken},
                {"refresh_token", session.refreshToken},
                {"expires_at", seconds},
                {"user", user}}
        .dump();
}

/// Whether a session expiring at `expiresAt` is due for a refresh at `now`. Compared on the side
/// of now, so an expiry at either end of an instant's span cannot overflow.
bool dueForRefresh(Instant expiresAt, Instant now, std::chrono::seconds margin)
{
    // The bound is inclusive: with a margin of 60 s, a session expiring exactly 60 s from now is
    // already due.
    return expiresAt <= now + margin;
}

// Used by `signOut`: with these statuses the service no longer accepts the session, so there is
// nothing left to revoke and the local sign-out may go on.
bool isDeadSessionAnswer(const GoTrueError &error)
{
    return error.kind() == GoTrueError::Kind::Api &&
           (error.status() == 401 || error.status() == 403 || error.status() == 404);
}

} // namespace

GoTrueError::GoTrueError(Kind kind, std::int64_t status, std::string code, std::string message)
    : m_kind(kind), m_status(status), m_code(std::move(code)), m_message(std::move(message))
{
    // The texts are built from the members because `code` and `message` have already been moved
    // from.
    switch (kind) {
    case Kind::Api:
        m_description = fmt::format("api(status={} code={}): {}", m_status, m_code, m_message);
        break;
    case Kind::Transport:
        m_description = fmt::format("transport: {}", m_message);
        break;
    case Kind::SessionMissing:
        m_description = "sessionMissing";
        break;
    case Kind::InvalidResponse:
        m_description = fmt::format("invalidResponse: {}", m_message);
        break;
    }
}

GoTrueError GoTrueError::api(std::int64_t status, std::string code, std::string message)
{
    return GoTrueError(Kind::Api, status, std::move(code), std::move(message));
}

// Status 0 marks a failure with no HTTP answer behind it.
GoTrueError GoTrueError::transport(std::string message)
{
    return GoTrueError(Kind::Transport, 0, {}, std::move(message));
}

GoTrueError GoTrueError::sessionMissing()
{
    return GoTrueError(Kind::SessionMissing, 0, {}, "Auth session missing.");
}

GoTrueError GoTrueError::invalidResponse(std::string message)
{
    return GoTrueError(Kind::InvalidResponse, 0, {}, std::move(message));
}

GoTrueClient::GoTrueClient(HTTPClient &http, std::string baseURL, std::string anonKey,
                           SettingsBackend *sessionStore, Clock &clock, Options options)
    : m_http(http), m_baseURL(withoutTrailingSlash(std::move(baseURL))),
      m_anonKey(std::move(anonKey)), m_store(sessionStore), m_clock(clock),
      m_options(std::move(options)), m_log(Log::make("GoTrueClient")),
      m_events(std::make_shared<Channel<GoTrueEvent>>())
{
    // Started in the body, after the initialiser list is done, because `run` uses the store, the
    // clock, the options and the channel at once.
    m_refresher = std::jthread([this](std::stop_token stop) { run(stop); });
}

GoTrueClient::~GoTrueClient()
{
    // The stop request ends the wait between ticks, but a refresh under way gets no stop token, so
    // the join waits for it. The channel is closed after the join because the thread sends on it.
    m_refresher.request_stop();
    if (m_refresher.joinable()) {
        m_refresher.join();
    }
    m_events->close();
}

// Sends one JSON request and returns the body of a 2xx answer; anything else is thrown as a
// `GoTrueError`. Without a `bearer` the anonymous key authorises the request, as for sign-in and
// refresh, where no valid access token can be assumed.
std::string GoTrueClient::post(const std::string &path, const std::string &body,
                               const std::optional<std::string> &bearer, std::int64_t *status)
{
    HTTPRequest request;
    request.method = "POST";
    request.url = m_baseURL + "/auth/v1" + path;
    request.setHeader("apikey", m_anonKey);
    request.setHeader("Authorization", "Bearer " + bearer.value_or(m_anonKey));
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json");
    request.body = body;
    request.timeout = m_options.requestTimeout;
    request.deadline = m_options.requestTimeout;
    HTTPResponse response;
    try {
        response = m_http.send(request);
    } catch (const std::exception &error) {
        // Keeping this kind apart from `Api` matters to `refresh`, which must not take a lost
        // connection for a refused token.
        throw GoTrueError::transport(error.what());
    }
    // Set before the status check, so a caller that passes a pointer also learns the status of a
    // refused request.
    if (status) {
        *status = response.status;
    }
    if (response.status < 200 || response.status > 299) {
        throw errorFromAnswer(response.status, response.body);
    }
    return response.body;
}

// Checks the whole answer before it touches any state: a malformed one throws and leaves the
// session held so far in place. The clock is read after the answer has arrived, so a relative
// expiry counts from then.
GoTrueSession GoTrueClient::acceptSession(const std::string &body, const char *event)
{
    const auto answer = json::parse(body, nullptr, false);
    if (answer.is_discarded()) {
        throw GoTrueError::invalidResponse("The answer is not JSON.");
    }
    auto session = sessionFrom(answer, m_clock.now());
    setSession(session, event);
    return session;
}

// The one path by which a new or ended session is published. Memory is updated before the event
// goes out, so an observer that reacts by calling `accessToken` does not find the session that was
// just replaced.
void GoTrueClient::setSession(std::optional<GoTrueSession> session, const char *event)
{
    {
        MutexLock lock(m_mutex);
        m_session = session;
        // Counts changes to nothing as well, so `run` can tell that a sign-in or sign-out came
        // before its restore.
        ++m_generation;
    }
    // Called after the lock is released: `keep` takes `m_mutex` itself when the store fails.
    keep(session);
    m_events->send(GoTrueEvent{event, std::move(session)});
}

// Without a store the session lives in memory alone. A store failure is not passed on, so a
// sign-in still succeeds, but the session may be missing at the next start.
void GoTrueClient::keep(const std::optional<GoTrueSession> &session)
{
    if (!m_store) {
        return;
    }
    try {
        if (session) {
            m_store->storeData(kSessionKey, storedForm(*session));
        } else {
            m_store->remove(kSessionKey);
        }
    } catch (const std::exception &error) {
        MutexLock lock(m_mutex);
        // Logs the first failure and not each later one, which would otherwise repeat with the
        // refreshes.
        if (!m_storeFailed) {
            m_storeFailed = true;
            m_log->warn("session.keep failed, kept in memory only reason={}", error.what());
        }
    }
}

// The caller must hold `m_mutex`; the result is a copy that stays usable after the lock is
// released.
std::optional<GoTrueSession> GoTrueClient::currentLocked() const
{
    return m_session;
}

// Returns the held token without checking its expiry or making a request; call `session` when a
// token due for refresh must be renewed first.
std::optional<std::string> GoTrueClient::accessToken() const
{
    MutexLock lock(m_mutex);
    if (!m_session) {
        return std::nullopt;
    }
    return m_session->accessToken;
}

// Works on a copy taken under the lock, so a refresh, which waits for the network, does not block
// other readers. A failed refresh is thrown to the caller.
GoTrueSession GoTrueClient::session()
{
    std::optional<GoTrueSession> current;
    {
        MutexLock lock(m_mutex);
        current = currentLocked();
    }
    if (!current) {
        throw GoTrueError::sessionMissing();
    }
    if (!dueForRefresh(current->expiresAt, m_clock.now(), m_options.refreshMargin)) {
        return *current;
    }
    return refreshSession();
}

GoTrueSession GoTrueClient::refreshSession()
{
    return refresh("TOKEN_REFRESHED");
}

GoTrueSession GoTrueClient::refresh(const char *event)
{
    // Noted before waiting for `m_refreshMutex`, to recognise a refresh that ends during the wait.
    // If two threads both see token A and the first obtains B, the second then reads B, finds it
    // differs from A and returns that session without a request.
    std::optional<GoTrueSession> before;
    {
        MutexLock lock(m_mutex);
        before = currentLocked();
    }
    std::lock_guard serial(m_refreshMutex);
    std::optional<GoTrueSession> current;
    {
        // Read again because a sign-out may have ended the session during the wait.
        MutexLock lock(m_mutex);
        current = currentLocked();
    }
    if (!current) {
        throw GoTrueError::sessionMissing();
    }
    // Another refresh finished while this one waited: its session is the fresh one, and the
    // token this caller saw is already spent.
    if (before && before->refreshToken != current->refreshToken) {
        return *current;
    }
    try {
        const auto body = post("/token?grant_type=refresh_token",
                               json{{"refresh_token", current->refreshToken}}.dump(), std::nullopt);
        return acceptSession(body, event);
    } catch (const GoTrueError &error) {
        // The service refused the token: the session is over on its side.
        if (error.kind() == GoTrueError::Kind::Api && error.status() >= 400 &&
            error.status() < 500 && error.status() != 429) {
            // A 400 or 401 ends the session here, while 429, a 5xx or a transport failure keeps
            // it, so that a later attempt can succeed with the same token.
            m_log->warn("refresh refused status={} code={}", error.status(), error.code());
            setSession(std::nullopt, "SIGNED_OUT");
        }
        // Rethrown in both cases, so the caller learns that it has no fresh session.
        throw;
    }
}

// The result is a session when the service signs the new account in at once, otherwise just the
// user. In the second case the held session stays as it was and no event is sent.
GoTrueClient::SignUpResult GoTrueClient::signUp(const std::string &email,
                                                const std::string &password)
{
    const auto body =
        post("/signup", json{{"email", email}, {"password", password}}.dump(), std::nullopt);
    const auto answer = json::parse(body, nullptr, false);
    if (!answer.is_object()) {
        throw GoTrueError::invalidResponse("The answer is not JSON.");
    }
    if (answer.contains("access_token")) {
        return acceptSession(body, "SIGNED_IN");
    }
    // Without a session the service answers with the user alone (older versions) or under
    // "user".
    const auto *user = JsonMembers::find(answer, "user");
    return userFrom(user ? *user : answer);
}

GoTrueSession GoTrueClient::signInWithPassword(const std::string &email,
                                               const std::string &password)
{
    const auto body = post("/token?grant_type=password",
                           json{{"email", email}, {"password", password}}.dump(), std::nullopt);
    return acceptSession(body, "SIGNED_IN");
}

// Leaves out an empty redirect address and absent scopes instead of sending them blank.
std::string GoTrueClient::authorizeURL(const std::string &provider,
                                       const std::optional<std::string> &scopes,
                                       const std::string &codeChallenge) const
{
    auto url = m_baseURL + "/auth/v1/authorize?provider=" + percentEncodedQueryValue(provider);
    if (!m_options.redirectURL.empty()) {
        url += "&redirect_to=" + percentEncodedQueryValue(m_options.redirectURL);
    }
    if (scopes) {
        url += "&scopes=" + percentEncodedQueryValue(*scopes);
    }
    // An S256 challenge is base64url text, whose characters need no percent-encoding in a query.
    url += "&code_challenge=" + codeChallenge + "&code_challenge_method=s256";
    return url;
}

// Runs the browser flow in one call: `launch` is given the authorisation address and must return
// the callback address the browser ended on. It may take as long as the user does, so no lock is
// held meanwhile.
GoTrueSession GoTrueClient::signInWithOAuth(const std::string &provider,
                                            const std::optional<std::string> &scopes,
                                            const LaunchStep &launch)
{
    // The address carries just the challenge; the verifier stays in this call until the code is
    // exchanged, where it proves that the same client began the flow.
    const auto [verifier, challenge] = makeVerifierAndChallenge();
    const auto callback = launch(authorizeURL(provider, scopes, challenge));
    const auto address = parseWebAddress(callback);
    if (!address) {
        throw GoTrueError::invalidResponse("The sign-in callback is not an address.");
    }
    // An error may stand in the query or in the fragment. The query is looked at first, and the
    // description is taken from the same part as the error.
    auto error = address->queryValue("error");
    auto description = address->queryValue("error_description");
    if (!error) {
        error = address->fragmentValue("error");
        description = address->fragmentValue("error_description");
    }
    if (error) {
        // Status 0, because the error came through the callback and not as an HTTP answer; without
        // a description the error code doubles as the message.
        throw GoTrueError::api(0, *error, description.value_or(*error));
    }
    const auto code = address->queryValue("code");
    if (!code || code->empty()) {
        throw GoTrueError::invalidResponse("The sign-in callback carries no authorisation code.");
    }
    const auto body =
        post("/token?grant_type=pkce",
             json{{"auth_code", *code}, {"code_verifier", verifier}}.dump(), std::nullopt);
    return acceptSession(body, "SIGNED_IN");
}

// Ends the session at the service first and locally afterwards. If the service cannot be reached
// or fails with, say, 500, the error is thrown and the local session stays, so the caller can try
// again.
void GoTrueClient::signOut()
{
    try {
        // Called for its side effect: it renews a token that is due, so the logout request does
        // not go out with an expired one.
        session();
    } catch (const std::exception &) {
        // Signing out goes on with whatever token is held.
    }
    const auto token = accessToken();
    if (!token) {
        // Nothing to revoke, yet the kept session is removed and the event still sent, so
        // observers see the same end as after a full sign-out.
        setSession(std::nullopt, "SIGNED_OUT");
        return;
    }
    try {
        // Authorised with the user's own token, which tells the service whose sessions to end.
        post("/logout?scope=global", {}, token);
    } catch (const GoTrueError &error) {
        if (!isDeadSessionAnswer(error)) {
            throw;
        }
    }
    setSession(std::nullopt, "SIGNED_OUT");
}

// Body of the refresher thread: restores the kept session, announces the starting state, then
// refreshes on ticks until it is stopped.
void GoTrueClient::run(std::stop_token stop)
{
    std::optional<GoTrueSession> stored;
    if (m_store) {
        try {
            if (auto bytes = m_store->loadData(kSessionKey)) {
                // Unreadable bytes parse to a discarded value, which `sessionFrom` refuses; the
                // start then goes on as if nothing had been kept.
                stored = sessionFrom(json::parse(*bytes, nullptr, false), m_clock.now());
            }
        } catch (const std::exception &error) {
            m_log->warn("session.restore failed reason={}", error.what());
        }
    }
    bool untouched = false;
    {
        MutexLock lock(m_mutex);
        // A sign-in that finished meanwhile wins over what was kept.
        untouched = m_generation == 0;
        if (untouched && stored) {
            // Assigned directly and not through `setSession`: the store already holds this
            // session, and the event must wait until its expiry has been checked.
            m_session = stored;
        }
    }
    if (untouched) {
        if (stored && dueForRefresh(stored->expiresAt, m_clock.now(), m_options.refreshMargin)) {
            try {
                // On success this sends "INITIAL_SESSION" itself, with the renewed session, so no
                // second event follows.
                refresh("INITIAL_SESSION");
            } catch (const GoTrueError &error) {
                m_log->warn("session.restore refresh failed reason={}", error.what());
                MutexLock lock(m_mutex);
                // Sends what is held now: the old session after a network failure, none after a
                // refusal, which has already sent "SIGNED_OUT".
                m_events->send(GoTrueEvent{"INITIAL_SESSION", currentLocked()});
            }
        } else {
            // `stored` may be empty; the event then tells observers that the start found no
            // session.
            m_events->send(GoTrueEvent{"INITIAL_SESSION", stored});
        }
    }
    while (m_clock.sleepFor(m_options.refreshTick, stop)) {
        std::optional<GoTrueSession> current;
        {
            MutexLock lock(m_mutex);
            current = currentLocked();
        }
        if (!current ||
            !dueForRefresh(current->expiresAt, m_clock.now(), m_options.refreshMargin)) {
            continue;
        }
        try {
            refreshSession();
        } catch (const std::exception &error) {
            // The loop goes on after a failure: a session that is still held is due again at the
            // next tick, and one the service refused is gone, so later ticks skip it.
            m_log->warn("autoRefresh failed reason={}", error.what());
        }
    }
}

} // namespace sayvelo
