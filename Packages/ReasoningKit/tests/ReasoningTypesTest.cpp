// The reasoning vocabulary: error texts, message and tool JSON, equality.
#include "ReasoningKit/ReasoningError.hpp"
#include "ReasoningKit/ReasoningMessage.hpp"
#include "ReasoningKit/ReasoningRequest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sayvelo {
namespace {

// Pins the values the reasoning code exchanges: the user-facing text of each error, the JSON form
// of messages and tools, and what counts as equal. The JSON tests encode a value, decode it again
// and compare with operator==, so they lean on the equality that other tests here check directly.
// Malformed input must surface as ReasoningError.
struct DescriptionCase {
    ReasoningError error;
    std::string text;
};

TEST(ReasoningError, DescribesEveryCase)
{
    // Delays are cut to whole seconds, not rounded: 2.9 reads as 2s and 0.4 as 0s. A delay as huge
    // as 1e300 gets the same text as no delay at all.
    const std::vector<DescriptionCase> cases = {
        {ReasoningError::notConfigured("openai"),
         "No API key configured for openai. Open Settings → LLMs."},
        {ReasoningError::badRequest("HTTP 404"), "Bad request: HTTP 404"},
        {ReasoningError::auth("HTTP 401"),
         "Authentication failed: HTTP 401. Check your API key in Settings → LLMs."},
        {ReasoningError::rateLimited(30.0), "Rate limited. Try again in 30s."},
        {ReasoningError::rateLimited(2.9), "Rate limited. Try again in 2s."},
        {ReasoningError::rateLimited(0.4), "Rate limited. Try again in 0s."},
        {ReasoningError::rateLimited(std::nullopt), "Rate limited by the provider."},
        {ReasoningError::rateLimited(1e300), "Rate limited by the provider."},
        // The provider's reason follows, so a request too large is not retried in vain.
        {ReasoningError::rateLimited(std::nullopt, "Request too large for gpt-4o: Limit 1."),
         "Rate limited by the provider. Request too large for gpt-4o: Limit 1."},
        {ReasoningError::rateLimited(30.0, "Slow down."),
         "Rate limited. Try again in 30s. Slow down."},
        {ReasoningError::decoding("non-JSON SSE payload"),
         "Couldn't parse provider response: non-JSON SSE payload"},
        {ReasoningError::network("Couldn't connect to server"),
         "Network error: Couldn't connect to server"},
        {ReasoningError::provider(0, "boom"), "Provider error (HTTP 0): boom"},
        {ReasoningError::provider(503, "HTTP 503"), "Provider error (HTTP 503): HTTP 503"},
        {ReasoningError::cancelled(), "Request cancelled."},
        {ReasoningError::outputLimit(), "The answer was cut off at the output token limit."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
        // what() must give the same text, so code catching a plain std::exception loses nothing.
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
}

TEST(ReasoningError, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(ReasoningError::rateLimited(3.0), ReasoningError::rateLimited(3.0));
    EXPECT_NE(ReasoningError::rateLimited(3.0), ReasoningError::rateLimited(std::nullopt));
    // Neither error has a delay here, so only the reason can make them differ.
    EXPECT_NE(ReasoningError::rateLimited(std::nullopt, "a"),
              ReasoningError::rateLimited(std::nullopt, "b"));
    // The text is the same on both sides, so the error case itself must take part in the
    // comparison.
    EXPECT_NE(ReasoningError::auth("x"), ReasoningError::badRequest("x"));
    EXPECT_NE(ReasoningError::provider(500, "x"), ReasoningError::provider(502, "x"));
}

TEST(ReasoningMessage, FactoriesCarryNoToolFields)
{
    for (const auto &message : {ReasoningMessage::system("x"), ReasoningMessage::user("x"),
                                ReasoningMessage::assistant("x")}) {
        EXPECT_FALSE(message.toolCallID);
        EXPECT_FALSE(message.toolName);
        EXPECT_TRUE(message.toolCalls.empty());
    }
    EXPECT_EQ(ReasoningMessage::assistant("x").role, ReasoningMessage::Role::Assistant);
}

TEST(ReasoningMessage, EncodesOnlyPresentKeysAndRoundTrips)
{
    const auto plain = ReasoningMessage::user("hi").toJson();
    // Comparing the whole object means an extra key, such as an empty tool-call list or a null
    // tool name, would fail the test.
    EXPECT_EQ(plain, nlohmann::json({{"role", "user"}, {"content", "hi"}}));

    const ReasoningMessage tool{ReasoningMessage::Role::Tool, "42", "call-1", "calc", {}};
    EXPECT_EQ(
        tool.toJson(),
        nlohmann::json(
            {{"role", "tool"}, {"content", "42"}, {"toolCallID", "call-1"}, {"toolName", "calc"}}));
    EXPECT_EQ(ReasoningMessage::fromJson(tool.toJson()), tool);

    ReasoningMessage withCalls = ReasoningMessage::assistant("");
    // The first call leaves the optional fourth field out and the second sets it, so the round
    // trip must preserve both its absence and its value.
    withCalls.toolCalls = {{"call-1", "calc", R"({"a":1})"},
                           {"call-2", "calc", "{}", std::string("c2lnbmF0dXJl")}};
    EXPECT_EQ(ReasoningMessage::fromJson(withCalls.toJson()), withCalls);
}

TEST(ReasoningMessage, DecodingRejectsUnknownRoleAndMissingContent)
{
    // In order: a known role in the wrong case, an unknown role, no content, no role, and JSON
    // that is not an object.
    const std::vector<nlohmann::json> bad = {
        {{"role", "User"}, {"content", "x"}},
        {{"role", "developer"}, {"content", "x"}},
        {{"role", "user"}},
        {{"content", "x"}},
        nlohmann::json::array(),
    };
    for (const auto &json : bad) {
        // A JSON library exception escaping from fromJson would fail here, since callers are
        // promised ReasoningError alone.
        EXPECT_THROW(ReasoningMessage::fromJson(json), ReasoningError) << json.dump();
    }
    // An unknown role gives an empty result here rather than an exception; fromJson is what turns
    // bad input into an error.
    EXPECT_FALSE(roleFromRawValue("TOOL"));
    EXPECT_EQ(roleFromRawValue("tool"), ReasoningMessage::Role::Tool);
}

TEST(ReasoningTool, KeepsTheSchemaAsAJsonString)
{
    const ReasoningTool tool{"search_notes", "Search", R"({"type":"object"})"};
    const auto json = tool.toJson();
    // The schema travels as text inside a string rather than as a nested object, so its exact
    // spelling survives the round trip.
    EXPECT_TRUE(json.at("parametersJSON").is_string());
    EXPECT_EQ(ReasoningTool::fromJson(json), tool);
    EXPECT_THROW(ReasoningTool::fromJson({{"name", "x"}, {"description", "y"}}), ReasoningError);
}

TEST(ReasoningRequest, RequestsDifferingOnlyInStreamAreUnequal)
{
    ReasoningRequest a{"m", {ReasoningMessage::user("x")}, "s", {}, 0.5, 100, false};
    ReasoningRequest b = a;
    // Checking that the copy is equal first ensures the later inequality comes from stream alone.
    EXPECT_EQ(a, b);
    b.stream = true;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace sayvelo
