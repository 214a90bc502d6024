// Google sign-in with PKCE and the two Google Calendar reads the library needs.
#pragma once

#include <Core/AppClock.hpp>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class HTTPClient;

/// The OAuth 2.0 authorisation-code flow with PKCE (S256) and the calendar list and events
/// reads of the Calendar API v3. Stores nothing, caches nothing and logs nothing; every token
/// arrives as an argument. Immutable; any thread; copies share the HTTP client.
/// Operations throw `CalendarError::http` for a status outside 200...299,
/// `CalendarError::decoding` for a body of the wrong shape, and the HTTP client's own
/// `TranscriptionError::networkError` for a transport failure, a time-out or a stop request.
class GoogleCalendarClient {
public:
    static constexpr std::string_view kDefaultAuthURL =
        "https://accounts.google.com/o/oauth2/v2/auth";
    static constexpr std::string_view kDefaultTokenURL = "https://oauth2.googleapis.com/token";
    static constexpr std::string_view kDefaultAPIBaseURL = "https://www.googleapis.com";

    struct Config {
        std::string clientID;
        std::string redirectURI;
        std::vector<std::string> scopes;
        /// Sent with the token requests when not empty (Google asks desktop clients for it).
        /// Comes from the deployment settings; none is built in.
        std::string clientSecret;

        /// The client identifier is set and no unexpanded "$(" placeholder.
        bool isConfigured() const;
        friend bool operator==(const Config &, const Config &) = default;
    };

    /// Where the three services answer; tests point them at local servers.
    struct Endpoints {
        std::string authBaseURL{kDefaultAuthURL};
        std::string tokenURL{kDefaultTokenURL};
        std::string apiBaseURL{kDefaultAPIBaseURL};
    };

    struct PKCE {
        std::string verifier;
        std::string challenge;
        std::string method;
        friend bool operator==(const PKCE &, const PKCE &) = default;
    };

    struct TokenPair {
        std::string accessToken;
        std::optional<std::string> refreshToken;
        Instant expiresAt;
        std::optional<std::string> idToken;
        std::string scope;
        friend bool operator==(const TokenPair &, const TokenPair &) = default;
    };

    struct CalendarListEntry {
        std::string id;
        std::string summary;
        std::optional<std::string> timeZone;
        friend bool operator==(const CalendarListEntry &, const CalendarListEntry &) = default;
    };

    struct EventItem {
        /// A start or end as Google sends it: a time stamp for timed events, a day for all-day
        /// ones.
        struct When {
            std::optional<std::string> dateTime;
            std::optional<std::string> date;
            std::optional<std::string> timeZone;
            friend bool operator==(const When &, const When &) = default;
        };

        std::string id;
        std::optional<std::string> summary;
        When start;
        When end;
        /// The event's video-meeting address.
        std::optional<std::string> hangoutLink;
        std::optional<std::string> location;
        friend bool operator==(const EventItem &, const EventItem &) = default;
    };

    /// `http` is shared by every copy; `clock` (borrowed, must outlive every copy) dates the
    /// tokens' expiry.
    GoogleCalendarClient(Config config, std::shared_ptr<HTTPClient> http, const AppClock &clock,
                         Endpoints endpoints);
    /// Speaks to Google's own addresses.
    GoogleCalendarClient(Config config, std::shared_ptr<HTTPClient> http, const AppClock &clock);

    const Config &config() const { return m_config; }

    /// A fresh verifier (32 random bytes, base64url) and its S256 challenge.
    static PKCE makePKCE();
    /// The S256 challenge of `verifier`: base64url without padding of its SHA-256.
    static std::string challenge(std::string_view verifier);
    /// The sign-in address: the authorisation endpoint with its own query replaced by the
    /// client's nine parameters.
    std::string authorisationURL(const PKCE &pkce, std::string_view state) const;
    /// The authorisation code of the address Google redirected to. Throws
    /// `CalendarError::oauthFailed` when its "state" is missing or differs from `sentState` (an
    /// answer to a sign-in we did not start) or it carries no code, `oauthCancelled` when the
    /// user refused, and `oauthFailed` with Google's error code for any other error.
    static std::string authorisationCode(std::string_view redirectURL, std::string_view sentState);

    TokenPair exchange(std::string_view code, const PKCE &pkce, std::stop_token stop = {}) const;
    TokenPair refresh(std::string_view refreshToken, std::stop_token stop = {}) const;
    /// The signed-in user's calendars, in the server's order.
    std::vector<CalendarListEntry> listCalendars(std::string_view accessToken,
                                                 std::stop_token stop = {}) const;
    /// The first page (at most 50) of the calendar's single events in [from, through], by start.
    std::vector<EventItem> fetchEvents(std::string_view calendarID, std::string_view accessToken,
                                       Instant from, Instant through,
                                       std::stop_token stop = {}) const;

private:
    TokenPair post(const std::vector<std::pair<std::string, std::string>> &form,
                   std::stop_token stop) const;
    std::string authorised(const std::string &url, std::string_view accessToken,
                           std::stop_token stop) const;

    Config m_config;
    std::shared_ptr<HTTPClient> m_http;
    const AppClock *m_clock;
    Endpoints m_endpoints;
};

/// The JSON forms of the API's records, under Google's keys; absent optional members are left
/// out when writing, and unknown members ignored when reading. Reading throws the JSON
/// reader's error for a missing required member or one of the wrong type.
void from_json(const nlohmann::json &j, GoogleCalendarClient::EventItem::When &when);
void to_json(nlohmann::json &j, const GoogleCalendarClient::EventItem::When &when);
void from_json(const nlohmann::json &j, GoogleCalendarClient::EventItem &item);
void to_json(nlohmann::json &j, const GoogleCalendarClient::EventItem &item);
void from_json(const nlohmann::json &j, GoogleCalendarClient::CalendarListEntry &entry);
void to_json(nlohmann::json &j, const GoogleCalendarClient::CalendarListEntry &entry);

} // namespace sayvelo
