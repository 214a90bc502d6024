// The PostgREST sink against a local server that records what it receives.
#include "SyncKit/SupabaseRemoteSink.hpp"

#include "SyncKit/SyncError.hpp"

#include <Core/ManualClock.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/ThrownBy.hpp>
#include <TestSupport/RealClock.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace sayvelo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using nlohmann::json;

Instant at(milliseconds offset)
{
    return Instant{sys_days{year{2024} / 5 / 1} + hours{10} + offset};
}

test::ScriptedResponse answer(int status, std::string body,
                              std::string contentType = "application/json")
{
    test::ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    return response;
}

class SupabaseRemoteSinkTest : public testing::Test {
protected:
    SupabaseRemoteSink sink(std::optional<std::string> token = "user-access-token")
    {
        return SupabaseRemoteSink(m_http, m_server.baseUrl() + "/", "public-anon-key",
                                  [token] { return token; });
    }

    test::TestHttpServer m_server;
    CurlHTTPClient m_http{test::realClock()};
};

TEST_F(SupabaseRemoteSinkTest, UpsertPostsTheRowsAsJSONWithMergeDuplicates)
{
    m_server.enqueue(answer(201, "[]"));
    const std::vector<Payload> rows{
        {{"id", SendableValue::string("n1")},
         {"user_id", SendableValue::string("6f1c2a4e")},
         {"updated_at", SendableValue::date(at(milliseconds(250)))},
         {"created_at", SendableValue::date(at(milliseconds(0)))},
         {"deleted_at", SendableValue::null()},
         {"sort_order", SendableValue::integer(7)},
         {"duration_seconds", SendableValue::real(2.5)},
         {"flag", SendableValue::boolean(true)}},
        {{"id", SendableValue::string("n2")}, {"title", SendableValue::string("caf\u00e9 \"q\"")}}};

    sink().upsert(rows, "notes");

    ASSERT_EQ(m_server.requestCount(), 1u);
    const auto request = m_server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/rest/v1/notes");
    EXPECT_TRUE(request.query.empty());
    EXPECT_EQ(request.header("apikey"), "public-anon-key");
    EXPECT_EQ(request.header("authorization"), "Bearer user-access-token");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("prefer"), "resolution=merge-duplicates,return=representation");

    const auto body = json::parse(request.body);
    EXPECT_EQ(body, json::parse(R"([
        {"id": "n1", "user_id": "6f1c2a4e", "updated_at": "2024-05-01T10:00:00.250Z",
         "created_at": "2024-05-01T10:00:00.000Z", "deleted_at": null, "sort_order": 7,
         "duration_seconds": 2.5, "flag": true},
        {"id": "n2", "title": "café \"q\""}])"));
    EXPECT_TRUE(body[0]["flag"].is_boolean());
    EXPECT_TRUE(body[0]["sort_order"].is_number_integer());
    EXPECT_TRUE(body[0].contains("deleted_at"));
}

TEST_F(SupabaseRemoteSinkTest, EmptyListsSendNothing)
{
    sink().upsert({}, "notes");
    sink().remove({}, "transcriptions");
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(SupabaseRemoteSinkTest, SignedOutRequestsCarryThePublicKey)
{
    m_server.enqueue(answer(201, "[]"));
    sink(std::nullopt).upsert({{{"id", SendableValue::string("n1")}}}, "notes");
    EXPECT_EQ(m_server.requests()[0].header("authorization"), "Bearer public-anon-key");
}

TEST_F(SupabaseRemoteSinkTest, RemoveDeletesByAQuotedIdList)
{
    m_server.enqueue(answer(204, "", ""));
    sink().remove({"a1", "b,2)"}, "transcriptions");
    const auto request = m_server.requests()[0];
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, "/rest/v1/transcriptions");
    ASSERT_EQ(request.query.size(), 1u);
    EXPECT_EQ(request.query[0],
              (std::pair<std::string, std::string>{"id", R"x(in.("a1","b,2)"))x"}));
    EXPECT_EQ(request.header("authorization"), "Bearer user-access-token");
}

TEST_F(SupabaseRemoteSinkTest, ErrorAnswersFailWithTheBackendsMessage)
{
    struct Case {
        const char *name;
        test::ScriptedResponse response;
        std::string expected;
    };
    const Case cases[] = {
        {"PostgREST error",
         answer(409, R"({"code":"23505","details":"Key (id)=(n1) already exists.","hint":null,)"
                     R"("message":"duplicate key value violates unique constraint"})"),
         "HTTP 409: duplicate key value violates unique constraint (Key (id)=(n1) already "
         "exists.)"},
        {"rate limit without a body", answer(429, "", "text/plain"), "HTTP 429"},
        {"gateway page", answer(502, "<h1>Bad gateway</h1>\n", "text/html"),
         "HTTP 502: <h1>Bad gateway</h1>"},
        {"expired token", answer(401, R"({"message":"JWT expired"})"), "HTTP 401: JWT expired"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.enqueue(c.response);
        const auto error = test::thrownBy<SyncError>([&] {
            sink().upsert({{{"id", SendableValue::string("n1")}}}, "notes");
        });
        EXPECT_EQ(error.status(), c.response.status);
        EXPECT_EQ(std::string(error.what()), c.expected);
    }
}

TEST_F(SupabaseRemoteSinkTest, ATransportFailurePassesOnUnchanged)
{
    const auto url = m_server.baseUrl();
    m_server.stop();
    SupabaseRemoteSink unreachable(m_http, url, "public-anon-key", [] { return std::nullopt; });
    const auto error = test::thrownBy<TranscriptionError>([&] {
        unreachable.upsert({{{"id", SendableValue::string("n1")}}}, "notes");
    });
    EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError);
}

// Each table is asked only by the date columns its backend table has: only notes carry
// "updated_at", and a filter on a column a table lacks is refused with 400.
TEST_F(SupabaseRemoteSinkTest, ChangedSinceAsksEachTableByItsOwnDateColumns)
{
    struct Case {
        const char *table;
        std::string changed;
        std::string order;
    };
    const Case cases[] = {
        {"notes", R"((updated_at.gte."2024-05-01T10:00:00.250Z"))", "updated_at.asc"},
        {"folders",
         R"((created_at.gte."2024-05-01T10:00:00.250Z",deleted_at.gte."2024-05-01T10:00:00.250Z"))",
         "created_at.asc"},
        {"transcriptions", R"((timestamp.gte."2024-05-01T10:00:00.250Z"))", "timestamp.asc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        m_server.enqueue(answer(200, "[]"));
        EXPECT_TRUE(sink().changedSince(c.table, "u1", at(milliseconds(250))).empty());
        const auto request = m_server.requests().back();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, std::string("/rest/v1/") + c.table);
        auto query = request.query;
        std::sort(query.begin(), query.end());
        EXPECT_EQ(
            query,
            (std::vector<std::pair<std::string, std::string>>{
                {"or", c.changed}, {"order", c.order}, {"select", "*"}, {"user_id", "eq.u1"}}));
        EXPECT_EQ(request.header("authorization"), "Bearer user-access-token");
    }
}

// A server that sends a byte now and then, or rows without end, cannot hold a sync pass (which
// would stop all syncing, since passes never overlap): the read ends at its 10-second deadline
// on the HTTP client's clock, or at the body limit, with the HTTP client's error.
TEST(SupabaseRemoteSinkBounds, DrippingAndEndlessAnswersEndWithTheHTTPClientsError)
{
    const struct {
        const char *name;
        std::function<void(SupabaseRemoteSink &)> call;
    } reads[] = {
        {"changed rows",
         [](SupabaseRemoteSink &s) { (void)s.changedSince("notes", "u1", at(0ms)); }},
        {"upsert",
         [](SupabaseRemoteSink &s) {
             s.upsert({{{"id", SendableValue::string("n1")}}}, "notes");
         }},
    };
    for (const auto &read : reads) {
        for (const bool dripping : {true, false}) {
            SCOPED_TRACE(std::string(read.name) + (dripping ? ", dripping" : ", endless"));
            ManualClock clock;
            test::TestHttpServer server;
            server.enqueue(dripping ? test::drippingResponse(clock, 1s, 11)
                                    : test::endlessResponse());
            CurlHTTPClient http(clock);
            SupabaseRemoteSink sink(http, server.baseUrl(), "public-anon-key",
                                    [] { return std::nullopt; });
            const auto error = test::thrownBy<TranscriptionError>([&] { read.call(sink); });
            EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError);
            EXPECT_EQ(error.reason(),
                      dripping ? "The request timed out."
                               : "The response is larger than the limit of 16777216 bytes.");
        }
    }
}

TEST_F(SupabaseRemoteSinkTest, ChangedSinceGivesTheRowsWithAnIdOrFails)
{
    m_server.enqueue(answer(200, R"([{"id":"n1","user_id":"u1","updated_at":"2024-05-01T10:00:01Z"},
                                    {"user_id":"u1"}])"));
    const auto rows = sink().changedSince("notes", "u1", at(milliseconds(250)));
    ASSERT_EQ(rows.size(), 1u); // the row without an id is left out
    EXPECT_EQ(rows[0].id, "n1");
    EXPECT_EQ(rows[0].updatedAt, at(milliseconds(1000)));

    m_server.enqueue(answer(200, R"({"not":"a list"})"));
    EXPECT_THROW(sink().changedSince("notes", "u1", at(milliseconds(0))), SyncError);
    m_server.enqueue(
        answer(400, R"({"code":"42703","message":"column folders.updated_at does not exist"})"));
    EXPECT_EQ(
        test::thrownBy<SyncError>([&] { sink().changedSince("folders", "u1", at({})); }).status(),
        400);
}

} // namespace
} // namespace sayvelo
