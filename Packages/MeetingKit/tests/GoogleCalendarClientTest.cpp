// Tests of the Google Calendar client: PKCE, the sign-in address and answer, and its requests
// against a local server speaking Google's wire format.
#include <MeetingKit/CalendarError.hpp>
#include <MeetingKit/GoogleCalendarClient.hpp>

#include <Core/ManualClock.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/FakeHTTPClient.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/ThrownBy.hpp>
#include <TestSupport/RealClock.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Client = GoogleCalendarClient;

// Checks what the calendar client sends and how it reads answers, mostly through real HTTP to a
// local server with scripted responses. A typical test queues an answer, makes one call through a
// client built from this configuration, then compares the parsed result and the recorded request.
// Answers must be queued before the call that consumes them. Address building and callback parsing
// need no network, and a fake HTTP client serves where the exact encoded address matters. The
// manual clock makes expiry times and event windows exact.
Client::Config config(std::string secret = {})
{
    return {"client-1.apps.example",
            "http://127.0.0.1:8765/callback",
            {"https://www.googleapis.com/auth/calendar.readonly", "openid"},
            std::move(secret)};
}

// The pairs of a form body, decoded.
std::map<std::string, std::string> formFields(const std::string &body)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // The `<=` lets an empty body or a trailing "&" yield one pair with an empty name, so a stray
    // separator makes the comparison with the expected map fail.
    while (start <= body.size()) {
        const auto end = std::min(body.find('&', start), body.size());
        const std::string item = body.substr(start, end - start);
        const auto equals = item.find('=');
        std::string value;
        // Without "=", `equals` is `npos` and adding 1 wraps to 0, so a bare "x" is stored as name
        // "x" with value "x".
        for (std::size_t i = equals + 1; i < item.size(); ++i) {
            if (item[i] == '%') {
                // "%2F" becomes 0x2F, the "/" character; the two digits are then skipped here and
                // the "%" by the loop. A literal "+" stays a plus and is not read as a space.
                value.push_back(static_cast<char>(std::stoi(item.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                value.push_back(item[i]);
            }
        }
        // A repeated name keeps its last value, so this map alone cannot reveal a field sent
        // twice.
        fields[item.substr(0, equals)] = value;
        start = end + 1;
    }
    return fields;
}

class GoogleCalendarClientTest : public testing::Test {
protected:
    // Points the sign-in, token and API addresses at the local server. An empty secret stands for
    // a client configured without one.
    Client client(std::string secret = {})
    {
        return Client(config(std::move(secret)), http, clock,
                      {server.baseUrl() + "/o/oauth2/v2/auth", server.baseUrl() + "/token",
                       server.baseUrl()});
    }
    // Queues one response for a later request; a test that makes several calls queues one before
    // each.
    void answer(int status, std::string body)
    {
        test::ScriptedResponse response;
        response.status = status;
        response.body = std::move(body);
        server.enqueue(std::move(response));
    }

    test::TestHttpServer server;
    // Network time-outs run on real time, while `clock` below stands still, so an expiry such as
    // `clock.now() + 3599s` can be compared exactly.
    std::shared_ptr<HTTPClient> http = std::make_shared<CurlHTTPClient>(test::realClock());
    ManualClock clock;
};

TEST(GoogleCalendarClient, PKCEMatchesTheRFC7636Example)
{
    // The challenge is the unpadded base64url form of the verifier's SHA-256 hash, which makes
    // this published pair a fixed check of both steps.
    EXPECT_EQ(Client::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    const auto a = Client::makePKCE();
    const auto b = Client::makePKCE();
    EXPECT_NE(a.verifier, b.verifier);
    // Unpadded base64url turns 32 bytes into 43 characters, since 256 bits at 6 per character need
    // 42.67. The allowed characters can stand in an address without escaping.
    for (const auto &text : {a.verifier, a.challenge}) {
        EXPECT_EQ(text.size(), 43u);
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        })) << text;
    }
    EXPECT_EQ(a.challenge, Client::challenge(a.verifier));
    EXPECT_EQ(a.method, "S256");
}

TEST(GoogleCalendarClient, AuthorisationURLReplacesTheBaseQueryWithTheNineItems)
{
    ManualClock clock;
    // No HTTP client is needed, because building the address sends nothing. The base carries a
    // port, a query and a fragment to show that the port is kept while the other two are dropped.
    Client client(config(), nullptr, clock,
                  {"https://auth.example:8443/o/auth?hd=example.com&x=1#top", "unused", "unused"});
    const Client::PKCE pkce{"verifier", "challenge-123", "S256"};
    // The state holds a space, "&" and "=" so that a missing escape would split it into further
    // items. The two scopes are joined by a space, written %20.
    EXPECT_EQ(client.authorisationURL(pkce, "s t&a=te"),
              "https://auth.example:8443/o/auth?client_id=client-1.apps.example"
              "&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A8765%2Fcallback"
              "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.readonly%20openid"
              "&code_challenge=challenge-123&code_challenge_method=S256&state=s%20t%26a%3Dte"
              "&access_type=offline&prompt=consent");

    // With no scopes the item stays in the address with an empty value instead of being left out.
    auto noScopes = config();
    noScopes.scopes.clear();
    const auto url = Client(noScopes, nullptr, clock, {"https://a.example/auth", "", ""})
                         .authorisationURL(pkce, "s");
    EXPECT_NE(url.find("&scope=&code_challenge="), std::string::npos) << url;
}

// Only the answer to the sign-in we started is taken.
TEST(GoogleCalendarClient, AuthorisationCodeNeedsTheStateThatWasSent)
{
    const std::string base = "http://127.0.0.1:8765/callback?";
    // Each case sets either `code` or `error`. The state is judged before anything else, so a
    // refusal with the wrong state is reported as a mismatch, not as a cancellation. For a
    // repeated name the first value counts: "abc" followed by "abd" is accepted. Of the error
    // values, `access_denied` means cancelled, while `server_error` is passed on as the reason of
    // the failure.
    const struct {
        std::string query;
        std::optional<std::string> code;
        std::optional<CalendarError> error;
    } cases[] = {
        {"state=abc&code=4%2F0Ab%2Bc", "4/0Ab+c", std::nullopt},
        {"code=4%2F0Ab&state=abc&scope=x#frag", "4/0Ab", std::nullopt},
        {"state=abd&code=4%2F0Ab", std::nullopt,
         CalendarError::oauthFailed("the answer's state does not match the sign-in's")},
        {"code=4%2F0Ab", std::nullopt,
         CalendarError::oauthFailed("the answer's state does not match the sign-in's")},
        {"state=abc&state=abd&code=x&state=abc", "x", std::nullopt},
        {"state=abd&error=access_denied", std::nullopt,
         CalendarError::oauthFailed("the answer's state does not match the sign-in's")},
        {"state=abc&error=access_denied", std::nullopt, CalendarError::oauthCancelled()},
        {"state=abc&error=server_error", std::nullopt, CalendarError::oauthFailed("server_error")},
        {"state=abc", std::nullopt,
         CalendarError::oauthFailed("the answer carries no authorisation code")},
    };
    for (const auto &c : cases) {
        const auto url = base + c.query;
        if (c.code) {
            EXPECT_EQ(Client::authorisationCode(url, "abc"), *c.code) << c.query;
        } else {
            EXPECT_EQ(test::thrownBy<CalendarError>([&] { Client::authorisationCode(url, "abc"); }),
                      *c.error)
                << c.query;
        }
    }
}

TEST_F(GoogleCalendarClientTest, ExchangeSendsTheFormAndReadsTheTokens)
{
    // The answer has neither a refresh token nor an ID token, and both must come back absent
    // rather than fail the exchange.
    answer(200, R"({"access_token":"ya29.a/b+c","expires_in":3599,"scope":"openid",
                    "token_type":"Bearer"})");
    const auto pair = client().exchange("4/0A+b", {"verifier-1", "challenge", "S256"});
    EXPECT_EQ(pair, (Client::TokenPair{"ya29.a/b+c", std::nullopt, clock.now() + 3599s,
                                       std::nullopt, "openid"}));

    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/token");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // The raw body is checked as well because `formFields` leaves "+" alone: "%2B" and an
    // unescaped "+" would both decode to the same code.
    EXPECT_NE(request.body.find("code=4%2F0A%2Bb"), std::string::npos) << request.body;
    // Comparing the whole map also proves that no `client_secret` field is sent when none is
    // configured.
    EXPECT_EQ(formFields(request.body), (std::map<std::string, std::string>{
                                            {"grant_type", "authorization_code"},
                                            {"code", "4/0A+b"},
                                            {"redirect_uri", "http://127.0.0.1:8765/callback"},
                                            {"client_id", "client-1.apps.example"},
                                            {"code_verifier", "verifier-1"}}));
}

TEST_F(GoogleCalendarClientTest, RefreshSendsTheClientSecretWhenConfigured)
{
    // This answer carries the optional tokens, so the new refresh token "1//r2" must be returned
    // and not the one that was sent.
    answer(200, R"({"access_token":"new","refresh_token":"1//r2","id_token":"id.jwt",
                    "expires_in":60,"scope":"openid"})");
    const auto pair = client("secret/+1").refresh("1//0g+x/y");
    EXPECT_EQ(pair, (Client::TokenPair{"new", "1//r2", clock.now() + 60s, "id.jwt", "openid"}));

    const auto body = server.requests().at(0).body;
    // Slashes and the plus must be escaped on the wire; the decoded comparison below could not
    // tell an escaped plus from a bare one.
    EXPECT_NE(body.find("refresh_token=1%2F%2F0g%2Bx%2Fy"), std::string::npos) << body;
    EXPECT_EQ(formFields(body),
              (std::map<std::string, std::string>{{"grant_type", "refresh_token"},
                                                  {"refresh_token", "1//0g+x/y"},
                                                  {"client_id", "client-1.apps.example"},
                                                  {"client_secret", "secret/+1"}}));
}

TEST_F(GoogleCalendarClientTest, BadTokenAnswersFail)
{
    // The status decides first: 400 is an HTTP error whatever its body says. 204 passes as a
    // success and then fails on its empty body. The 200 answers fail on something other than JSON,
    // a missing scope, or a lifetime given as a string or a fraction. Of the out-of-range
    // lifetimes, 10000000000 s is about 317 years, or 10^19 ns, beyond the roughly 9.2 * 10^18 of
    // a signed 64-bit nanosecond count; the last one is 2^64 - 1, beyond any signed 64-bit
    // integer.
    const struct {
        int status;
        std::string body;
        CalendarError::Kind kind;
    } cases[] = {
        {400, R"({"error":"invalid_grant"})", CalendarError::Kind::Http},
        {204, "", CalendarError::Kind::Decoding},
        {200, "<html>", CalendarError::Kind::Decoding},
        {200, R"({"access_token":"a","expires_in":3599})", CalendarError::Kind::Decoding},
        {200, R"({"access_token":"a","expires_in":"3599","scope":"s"})",
         CalendarError::Kind::Decoding},
        {200, R"({"access_token":"a","expires_in":1.5,"scope":"s"})",
         CalendarError::Kind::Decoding},
        // Lifetimes no date can hold from now on.
        {200, R"({"access_token":"a","expires_in":10000000000,"scope":"s"})",
         CalendarError::Kind::Decoding},
        {200, R"({"access_token":"a","expires_in":-10000000000,"scope":"s"})",
         CalendarError::Kind::Decoding},
        {200, R"({"access_token":"a","expires_in":18446744073709551615,"scope":"s"})",
         CalendarError::Kind::Decoding},
    };
    for (const auto &c : cases) {
        answer(c.status, c.body);
        const auto error = test::thrownBy<CalendarError>([&] { (void)client().refresh("r"); });
        EXPECT_EQ(error.kind(), c.kind) << c.body;
        // The HTTP error must also carry the status, so it is compared whole; for decoding errors
        // the kind is enough.
        if (c.kind == CalendarError::Kind::Http) {
            EXPECT_EQ(error, CalendarError::http(c.status));
        }
    }
}

TEST_F(GoogleCalendarClientTest, ListCalendarsSendsTheBearerTokenAndKeepsTheOrder)
{
    // The first entry has an `accessRole` that the client's record does not hold, and the second
    // lacks a time zone. Neither may fail the read.
    answer(200, R"({"kind":"calendar#calendarList","items":[
        {"id":"primary@example.com","summary":"Me","timeZone":"Europe/Berlin","accessRole":"owner"},
        {"id":"team@group.calendar.google.com","summary":"Team"}]})");
    const auto calendars = client().listCalendars("tok/1");
    EXPECT_EQ(calendars, (std::vector<Client::CalendarListEntry>{
                             {"primary@example.com", "Me", "Europe/Berlin"},
                             {"team@group.calendar.google.com", "Team", std::nullopt}}));
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/calendar/v3/users/me/calendarList");
    EXPECT_TRUE(request.query.empty());
    // The token goes into the header as it is, with its slash unescaped, unlike the values in a
    // form body.
    EXPECT_EQ(request.header("Authorization"), "Bearer tok/1");
}

TEST_F(GoogleCalendarClientTest, ReadFailures)
{
    // Google's own message in the body is not carried over: the expected error is built from the
    // status alone.
    answer(401, R"({"error":{"code":401,"message":"Invalid Credentials"}})");
    EXPECT_EQ(test::thrownBy<CalendarError>([&] { (void)client().listCalendars("t"); }),
              CalendarError::http(401));
    answer(204, "");
    EXPECT_EQ(test::thrownBy<CalendarError>([&] { (void)client().listCalendars("t"); }).kind(),
              CalendarError::Kind::Decoding);
    // A calendar must have a summary, whereas an event may lack one.
    answer(200, R"({"items":[{"id":"c"}]})");
    EXPECT_EQ(test::thrownBy<CalendarError>([&] { (void)client().listCalendars("t"); }).kind(),
              CalendarError::Kind::Decoding);
    // One event without an end fails the whole read.
    answer(200, R"({"items":[{"id":"e1","start":{"date":"2026-01-05"},"end":{"date":"2026-01-06"}},
                             {"id":"e2","start":{"date":"2026-01-05"}}]})");
    EXPECT_EQ(test::thrownBy<CalendarError>([&] {
                  (void)client().fetchEvents("c", "t", clock.now(), clock.now());
              }).kind(),
              CalendarError::Kind::Decoding);
}

TEST_F(GoogleCalendarClientTest, TransportFailureIsTheHTTPClientsError)
{
    // The port is read before the stop, so the client addresses a port on which this server no
    // longer listens and the connection fails. That surfaces as a `TranscriptionError`, which
    // callers must handle beside `CalendarError`.
    const auto port = server.port();
    server.stop();
    Client unreachable(config(), http, clock,
                       {"unused", "http://127.0.0.1:" + std::to_string(port) + "/token", "unused"});
    EXPECT_EQ(test::thrownBy<TranscriptionError>([&] { (void)unreachable.refresh("r"); }).kind(),
              TranscriptionError::Kind::NetworkError);
}

// A server that sends a byte now and then, or a body without end, cannot hold a read: each
// ends at its deadline (60 s for a token, 10 s for an API read) on the HTTP client's clock, or
// at the body limit, with the HTTP client's error.
TEST(GoogleCalendarClientBounds, DrippingAndEndlessAnswersEndWithTheHTTPClientsError)
{
    // The three calls cover both deadlines. Each is a function taking the client, because the
    // client is built afresh for every combination with its own server and clock.
    const struct {
        const char *name;
        std::chrono::seconds deadline;
        std::function<void(const Client &)> call;
    } reads[] = {
        {"token exchange", 60s,
         [](const Client &c) {
             (void)c.exchange("code", {"verifier", "challenge", "S256"});
         }},
        {"calendar list", 10s, [](const Client &c) { (void)c.listCalendars("t"); }},
        {"events", 10s,
         [](const Client &c) { (void)c.fetchEvents("c", "t", Instant{}, Instant{} + 24h); }},
    };
    for (const auto &read : reads) {
        for (const bool dripping : {true, false}) {
            SCOPED_TRACE(std::string(read.name) + (dripping ? ", dripping" : ", endless"));
            ManualClock netClock;
            test::TestHttpServer server;
            // One drip more than the deadline has seconds, so 61 for the token and 11 for an API
            // read. At 1 s apart, the deadline passes before the body can be complete.
            const int drips = static_cast<int>(read.deadline.count()) + 1;
            server.enqueue(dripping ? test::drippingResponse(netClock, 1s, drips)
                                    : test::endlessResponse());
            // The HTTP client shares `netClock` with the dripping server, so the drips themselves
            // bring the deadline nearer and no real minute has to pass.
            const Client client(
                config(), std::make_shared<CurlHTTPClient>(netClock), netClock,
                {server.baseUrl() + "/auth", server.baseUrl() + "/token", server.baseUrl()});
            const auto error = test::thrownBy<TranscriptionError>([&] { read.call(client); });
            EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError);
            // Both bounds give the same error kind, so the reason is what shows which one ended
            // the read. The limit of 16777216 bytes is 16 MiB.
            EXPECT_EQ(error.reason(),
                      dripping ? "The request timed out."
                               : "The response is larger than the limit of 16777216 bytes.");
        }
    }
}

TEST_F(GoogleCalendarClientTest, FetchEventsAddressesOneCalendarAndItsWindow)
{
    // The first event has attendees, which the client's record does not hold. The second has no
    // summary, and its start gives just a time zone.
    answer(200, R"({"items":[
        {"id":"e1","summary":"Standup","start":{"dateTime":"2026-01-05T09:30:00+01:00"},
         "end":{"dateTime":"2026-01-05T09:45:00+01:00"},"hangoutLink":"https://meet.google.com/abc",
         "location":"Room 1","attendees":[{"email":"a@example.com"}]},
        {"id":"e2","start":{"timeZone":"UTC"},"end":{"date":"2026-01-06"}}],
        "nextPageToken":"p2"})");
    // The extra 250 ms shows that the window is sent in whole seconds: 22:13:20.250 goes out as
    // 22:13:20Z.
    const Instant from = clock.now() + 250ms;
    const auto events =
        client().fetchEvents("team#1@group.calendar.google.com", "tok", from, from + 24h);

    // An assertion rather than an expectation, because the lines below index both events and must
    // not run on a shorter list.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0],
              (Client::EventItem{"e1",
                                 "Standup",
                                 {"2026-01-05T09:30:00+01:00", std::nullopt, std::nullopt},
                                 {"2026-01-05T09:45:00+01:00", std::nullopt, std::nullopt},
                                 "https://meet.google.com/abc",
                                 "Room 1"}));
    // Neither a time stamp nor a day: both stay absent, the event still decodes.
    EXPECT_EQ(events[1].summary, std::nullopt);
    EXPECT_EQ(events[1].start, (Client::EventItem::When{std::nullopt, std::nullopt, "UTC"}));

    const auto request = server.requests().at(0);
    // The server decodes the path: it holds the whole identifier, so "#" cut nothing off.
    EXPECT_EQ(request.path, "/calendar/v3/calendars/team#1@group.calendar.google.com/events");
    // Sorted on a copy so that this test checks the names and values alone; their order is left to
    // the exact address test.
    auto query = request.query;
    std::sort(query.begin(), query.end());
    EXPECT_EQ(query, (std::vector<std::pair<std::string, std::string>>{
                         {"maxResults", "50"},
                         {"orderBy", "startTime"},
                         {"singleEvents", "true"},
                         {"timeMax", "2023-11-15T22:13:20Z"},
                         {"timeMin", "2023-11-14T22:13:20Z"}}));
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
}

// The exact address, which the server above sees only decoded and with its query sorted.
TEST(GoogleCalendarClient, FetchEventsAddressIsOneEncodedSegmentThenTheFiveItemsInOrder)
{
    ManualClock clock;
    // The fake records the request as the client built it, before any server has decoded it. An
    // empty list is the least that still decodes as a successful answer.
    auto http = std::make_shared<FakeHTTPClient>([](const HTTPRequest &) {
        HTTPResponse response;
        response.status = 200;
        response.body = R"({"items":[]})";
        return response;
    });
    // The base ends in a slash here but not in the fixture, and the address must still have a
    // single slash before "calendar".
    Client client(config(), http, clock, {"unused", "unused", "https://api.example/"});
    (void)client.fetchEvents("team#1@group.calendar.google.com/x?y", "tok", clock.now(),
                             clock.now() + 1h);
    // In the identifier "#" becomes %23, "/" becomes %2F and "?" becomes %3F. Unescaped, they
    // would start a fragment, a further path segment or the query, and so address something else.
    EXPECT_EQ(
        http->requests().at(0).url,
        "https://api.example/calendar/v3/calendars/team%231%40group.calendar.google.com%2Fx%3Fy"
        "/events?timeMin=2023-11-14T22%3A13%3A20Z&timeMax=2023-11-14T23%3A13%3A20Z"
        "&singleEvents=true&orderBy=startTime&maxResults=50");
    // API reads are given 10 s, against the 60 s of a token request.
    EXPECT_EQ(http->requests().at(0).timeout, std::chrono::seconds(10));
}

TEST(GoogleCalendarClient, RecordsWriteBackUnderGooglesKeys)
{
    // Start and end use different forms, a whole day and a time stamp with a zone, so both are
    // written and read back. The summary and the meeting link are absent.
    const Client::EventItem item{"e",
                                 std::nullopt,
                                 {std::nullopt, "2026-01-05", std::nullopt},
                                 {"2026-01-05T10:00:00Z", std::nullopt, "UTC"},
                                 std::nullopt,
                                 "Here"};
    const nlohmann::json json = item;
    // Absent values are left out altogether, not written as null: neither "summary" nor
    // "hangoutLink" appears.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"id":"e","start":{"date":"2026-01-05"},
        "end":{"dateTime":"2026-01-05T10:00:00Z","timeZone":"UTC"},"location":"Here"})"));
    // Reading the JSON back must give an equal record, so the two conversions have to agree on
    // each key and on what a missing key means.
    EXPECT_EQ(json.get<Client::EventItem>(), item);
}

} // namespace
} // namespace sayvelo
