// The Google OAuth token requests and Calendar API reads over the project's HTTP client.
#include "MeetingKit/GoogleCalendarClient.hpp"

#include "MeetingKit/CalendarError.hpp"

#include <Core/InstantOffset.hpp>
#include <Core/JsonMembers.hpp>
#include <Core/Pkce.hpp>
#include <PersistenceKit/DateCodec.hpp>
#include <TranscriptionKit/HTTPClient.hpp>

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace sayvelo {
namespace {

using nlohmann::json;

// Signs a user in to Google with OAuth and PKCE, and reads calendars and events over HTTP. A
// sign-in runs makePKCE, authorisationURL, authorisationCode on the redirect and then exchange;
// the caller keeps the same PKCE values and state throughout. The token requests share post and
// the calendar reads share authorised. Statuses outside 2xx and answers of the wrong shape leave
// as CalendarError. The client keeps no tokens: the caller passes them in and stores what comes
// back.
constexpr auto kTokenTimeout = std::chrono::seconds(60);
constexpr auto kReadTimeout = std::chrono::seconds(10);

// Every byte but the unreserved characters of RFC 3986 as %XX, so no value can add a
// parameter, end the query or leave its path segment.
std::string percentEncoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // A plain char may be signed, and a byte above 0x7F would then be negative and index kHex
        // out of bounds after the shift.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            // The slash, byte 0x2F, gives high digit 2 and low digit F, so it is written as "%2F".
            // A character of several UTF-8 bytes becomes one escape per byte.
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

// Decodes %XX escapes and "+" as a space, as a query written by a browser has them.
std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
            continue;
        }
        // Both digits must lie inside the text and be hexadecimal; otherwise the percent sign is
        // copied as it stands, so "%4" at the end and "%zz" come through unchanged. The check also
        // means std::stoi has valid input and cannot throw.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            // Skips the two digits, and the loop's own increment skips the percent sign. Decoded
            // bytes are not scanned again, so "%2B" yields a plus and not a space.
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Builds both query strings and form bodies. Only the values are encoded, so the names must be
// plain parameter names that need no escaping.
std::string joined(const std::vector<std::pair<std::string, std::string>> &pairs)
{
    std::string out;
    for (const auto &[name, value] : pairs) {
        if (!out.empty()) {
            out += '&';
        }
        out += name + "=" + percentEncoded(value);
    }
    return out;
}

void checkStatus(const HTTPResponse &response)
{
    // Redirects count as failures here too: a 302 or 304 that reaches this point throws just as a
    // 404 does.
    if (response.status < 200 || response.status > 299) {
        throw CalendarError::http(response.status);
    }
}

// A missing key and an explicit null both give nullopt. A value of another type, such as a number,
// throws a JSON error, which decoded turns into a decoding error.
std::optional<std::string> optionalText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Reads the body as JSON and lets `read` take it apart; every shape error becomes `decoding`.
template <typename Read> auto decoded(const std::string &body, Read read)
{
    // Only JSON exceptions are translated. A CalendarError thrown inside `read` passes through
    // with its own message, which post relies on for its range check.
    try {
        return read(json::parse(body));
    } catch (const json::exception &error) {
        throw CalendarError::decoding(error.what());
    }
}

std::string stripTrailingSlash(std::string url)
{
    // Removes repeated slashes as well, because the API paths appended to the result begin with
    // one of their own.
    while (url.ends_with('/')) {
        url.pop_back();
    }
    return url;
}

} // namespace

// The JSON library finds these conversions by argument-dependent lookup when get or a json
// initialiser meets the type, so they must stay in the namespace of the client and outside the
// unnamed one.
void from_json(const json &j, GoogleCalendarClient::EventItem::When &when)
{
    when.dateTime = optionalText(j, "dateTime");
    when.date = optionalText(j, "date");
    when.timeZone = optionalText(j, "timeZone");
}

void to_json(json &j, const GoogleCalendarClient::EventItem::When &when)
{
    // Starts from an empty object so that a value with no members set is written as {} and not as
    // null.
    j = json::object();
    if (when.dateTime) {
        j["dateTime"] = *when.dateTime;
    }
    if (when.date) {
        j["date"] = *when.date;
    }
    if (when.timeZone) {
        j["timeZone"] = *when.timeZone;
    }
}

void from_json(const json &j, GoogleCalendarClient::EventItem &item)
{
    // The id, start and end are required, and a missing one fails the conversion of the whole list
    // that holds the event. The texts read with optionalText may be absent or null.
    item.id = j.at("id").get<std::string>();
    item.summary = optionalText(j, "summary");
    item.start = j.at("start").get<GoogleCalendarClient::EventItem::When>();
    item.end = j.at("end").get<GoogleCalendarClient::EventItem::When>();
    item.hangoutLink = optionalText(j, "hangoutLink");
    item.location = optionalText(j, "location");
}

void to_json(json &j, const GoogleCalendarClient::EventItem &item)
{
    // Absent optional texts are left out instead of being written as null; from_json reads both
    // forms back as nullopt.
    j = json{{"id", item.id}, {"start", item.start}, {"end", item.end}};
    if (item.summary) {
        j["summary"] = *item.summary;
    }
    if (item.hangoutLink) {
        j["hangoutLink"] = *item.hangoutLink;
    }
    if (item.location) {
        j["location"] = *item.location;
    }
}

void to_json(json &j, const GoogleCalendarClient::CalendarListEntry &entry)
{
    j = json{{"id", entry.id}, {"summary", entry.summary}};
    if (entry.timeZone) {
        j["timeZone"] = *entry.timeZone;
    }
}

void from_json(const json &j, GoogleCalendarClient::CalendarListEntry &entry)
{
    entry.id = j.at("id").get<std::string>();
    // A calendar must have a summary, unlike an event, whose title may be missing.
    entry.summary = j.at("summary").get<std::string>();
    entry.timeZone = optionalText(j, "timeZone");
}

bool GoogleCalendarClient::Config::isConfigured() const
{
    // An ID that still contains "$(", for example "$(CLIENT_ID)", counts as not configured, like
    // an empty one. The client secret is not examined, since the token requests leave it out when
    // it is empty.
    return !clientID.empty() && clientID.find("$(") == std::string::npos;
}

// The clock is kept as a pointer and not owned, so it has to outlive the client. It is read when a
// token's expiry is worked out.
GoogleCalendarClient::GoogleCalendarClient(Config config, std::shared_ptr<HTTPClient> http,
                                           const AppClock &clock, Endpoints endpoints)
    : m_config(std::move(config)), m_http(std::move(http)), m_clock(&clock),
      m_endpoints(std::move(endpoints))
{
}

GoogleCalendarClient::GoogleCalendarClient(Config config, std::shared_ptr<HTTPClient> http,
                                           const AppClock &clock)
    : GoogleCalendarClient(std::move(config), std::move(http), clock, Endpoints{})
{
}

// The verifier stays with the caller until exchange sends it; only the challenge derived from it
// goes into the authorisation URL. Both must therefore come from the same PKCE value, or the
// server refuses the code.
GoogleCalendarClient::PKCE GoogleCalendarClient::makePKCE()
{
    PKCE pkce;
    pkce.verifier = Pkce::makeVerifier();
    pkce.challenge = challenge(pkce.verifier);
    pkce.method = "S256";
    return pkce;
}

std::string GoogleCalendarClient::challenge(std::string_view verifier)
{
    return Pkce::challenge(verifier);
}

std::string GoogleCalendarClient::authorisationURL(const PKCE &pkce, std::string_view state) const
{
    std::string base = m_endpoints.authBaseURL;
    // Drops a query or fragment from the configured address, so that the question mark added below
    // starts the only query.
    base = base.substr(0, base.find_first_of("?#"));
    std::string scope;
    for (const auto &item : m_config.scopes) {
        // Scopes form one value separated by spaces, which joined then encodes as %20.
        scope += (scope.empty() ? "" : " ") + item;
    }
    // Google issues a refresh token for offline access, and asking for consent again makes it do
    // so for a user who has already agreed once. Without it, refresh would have nothing to send
    // later.
    return base + "?" +
           joined({{"client_id", m_config.clientID},
                   {"response_type", "code"},
                   {"redirect_uri", m_config.redirectURI},
                   {"scope", scope},
                   {"code_challenge", pkce.challenge},
                   {"code_challenge_method", pkce.method},
                   {"state", std::string(state)},
                   {"access_type", "offline"},
                   {"prompt", "consent"}});
}

// Takes the code out of the address the browser was redirected to. The query is split at
// ampersands first and decoded afterwards, so an encoded "%26" inside a value does not split it.
// The state is judged before anything else in the answer.
std::string GoogleCalendarClient::authorisationCode(std::string_view redirectURL,
                                                    std::string_view sentState)
{
    const auto queryStart = redirectURL.find('?');
    std::string_view query = queryStart == std::string_view::npos
                                 ? std::string_view{}
                                 : redirectURL.substr(queryStart + 1);
    // Cuts off a fragment, which would otherwise be read as part of the last value. With no "#",
    // find returns npos and the query stays whole.
    query = query.substr(0, query.find('#'));
    std::optional<std::string> state;
    std::optional<std::string> code;
    std::optional<std::string> error;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view item = query.substr(0, end);
        // Moves past the item before it is examined, so the loop ends after the last one. An empty
        // item, as in "a=1&&b=2", has an empty name and matches no slot.
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        const auto equals = item.find('=');
        const std::string name = percentDecoded(item.substr(0, equals));
        std::optional<std::string> *slot = name == "state"   ? &state
                                           : name == "code"  ? &code
                                           : name == "error" ? &error
                                                             : nullptr;
        // The first occurrence counts; a repeated name cannot override it.
        if (slot != nullptr && !*slot) {
            *slot = equals == std::string_view::npos ? std::string{}
                                                     : percentDecoded(item.substr(equals + 1));
        }
    }
    // This must come before the error and code are looked at: an answer belonging to another
    // sign-in may neither cancel this one nor supply its code.
    if (!state || *state != sentState) {
        throw CalendarError::oauthFailed("the answer's state does not match the sign-in's");
    }
    if (error) {
        // A refusal by the user becomes a cancellation, so callers can tell it from a real
        // failure; other error names are passed on as the reason.
        if (*error == "access_denied") {
            throw CalendarError::oauthCancelled();
        }
        throw CalendarError::oauthFailed(*error);
    }
    // "code=" with nothing after it is treated like a missing code, so the string returned is
    // never empty.
    if (!code || code->empty()) {
        throw CalendarError::oauthFailed("the answer carries no authorisation code");
    }
    return *code;
}

GoogleCalendarClient::TokenPair
GoogleCalendarClient::exchange(std::string_view code, const PKCE &pkce, std::stop_token stop) const
{
    // The redirect address must equal the one sent in authorisationURL, and the verifier must be
    // the one behind its challenge; the server compares both.
    std::vector<std::pair<std::string, std::string>> form{
        {"grant_type", "authorization_code"},   {"code", std::string(code)},
        {"redirect_uri", m_config.redirectURI}, {"client_id", m_config.clientID},
        {"code_verifier", pkce.verifier},
    };
    if (!m_config.clientSecret.empty()) {
        form.emplace_back("client_secret", m_config.clientSecret);
    }
    return post(form, std::move(stop));
}

// The answer may carry no new refresh token. The pair's refreshToken is then empty and the caller
// goes on using the one it passed in.
GoogleCalendarClient::TokenPair GoogleCalendarClient::refresh(std::string_view refreshToken,
                                                              std::stop_token stop) const
{
    std::vector<std::pair<std::string, std::string>> form{
        {"grant_type", "refresh_token"},
        {"refresh_token", std::string(refreshToken)},
        {"client_id", m_config.clientID},
    };
    if (!m_config.clientSecret.empty()) {
        form.emplace_back("client_secret", m_config.clientSecret);
    }
    return post(form, std::move(stop));
}

// Sends one form to the token endpoint and turns the answer into a TokenPair with an absolute
// expiry. The status is checked before the body is parsed, so a refused request is reported by its
// status and not as an unreadable answer.
GoogleCalendarClient::TokenPair
GoogleCalendarClient::post(const std::vector<std::pair<std::string, std::string>> &form,
                           std::stop_token stop) const
{
    HTTPRequest request;
    request.method = "POST";
    request.url = m_endpoints.tokenURL;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = joined(form);
    request.timeout = kTokenTimeout;
    request.deadline = kTokenTimeout;
    const HTTPResponse response = m_http->send(request, std::move(stop));
    checkStatus(response);
    return decoded(response.body, [this](const json &body) {
        const json &expiresIn = body.at("expires_in");
        // A fractional number such as 3599.5 or a text such as "3599" is refused here as a shape
        // error, before the integer is read below.
        if (!expiresIn.is_number_integer()) {
            throw json::type_error::create(302, "expires_in is not an integer", &expiresIn);
        }
        TokenPair pair;
        pair.accessToken = body.at("access_token").get<std::string>();
        pair.refreshToken = optionalText(body, "refresh_token");
        pair.idToken = optionalText(body, "id_token");
        pair.scope = body.at("scope").get<std::string>();
        // The lifetime is relative, so it is added to the clock's time once the answer has
        // arrived: 3600 received at 10:00 gives an expiry of 11:00. An empty result from either
        // step is reported as out of range instead of storing a false expiry.
        const auto lifetime = JsonMembers::integer(body, "expires_in");
        const auto expiresAt = lifetime
                                   ? instantOffsetBy(m_clock->now(), static_cast<double>(*lifetime))
                                   : std::nullopt;
        if (!expiresAt) {
            throw CalendarError::decoding("expires_in is out of range");
        }
        pair.expiresAt = *expiresAt;
        return pair;
    });
}

// Returns the body of a successful read and leaves its parsing to the caller. The token travels in
// the Authorization header, so it does not become part of the URL.
std::string GoogleCalendarClient::authorised(const std::string &url, std::string_view accessToken,
                                             std::stop_token stop) const
{
    HTTPRequest request;
    request.url = url;
    request.setHeader("Authorization", "Bearer " + std::string(accessToken));
    request.timeout = kReadTimeout;
    request.deadline = kReadTimeout;
    HTTPResponse response = m_http->send(request, std::move(stop));
    checkStatus(response);
    return std::move(response.body);
}

std::vector<GoogleCalendarClient::CalendarListEntry>
GoogleCalendarClient::listCalendars(std::string_view accessToken, std::stop_token stop) const
{
    const std::string url =
        stripTrailingSlash(m_endpoints.apiBaseURL) + "/calendar/v3/users/me/calendarList";
    // The request runs before decoded is entered, so errors from sending it or from its status are
    // not touched by the JSON translation.
    return decoded(authorised(url, accessToken, std::move(stop)), [](const json &body) {
        return body.at("items").get<std::vector<CalendarListEntry>>();
    });
}

// Reads the events of one calendar between two instants. The calendar ID is often an e-mail
// address, so it is encoded to stay a single path segment: "@" becomes "%40".
std::vector<GoogleCalendarClient::EventItem>
GoogleCalendarClient::fetchEvents(std::string_view calendarID, std::string_view accessToken,
                                  Instant from, Instant through, std::stop_token stop) const
{
    // Google accepts ordering by start time only when recurring events are expanded into single
    // ones, so singleEvents and orderBy belong together. An answer holds at most 50 events.
    const std::string url = stripTrailingSlash(m_endpoints.apiBaseURL) + "/calendar/v3/calendars/" +
                            percentEncoded(calendarID) + "/events?" +
                            joined({{"timeMin", DateCodec::formatInternet(from)},
                                    {"timeMax", DateCodec::formatInternet(through)},
                                    {"singleEvents", "true"},
                                    {"orderBy", "startTime"},
                                    {"maxResults", "50"}});
    return decoded(authorised(url, accessToken, std::move(stop)),
                   [](const json &body) { return body.at("items").get<std::vector<EventItem>>(); });
}

} // namespace sayvelo
