// The Messages API client against a local server that speaks the API's event stream.
#include "ReasoningKit/AnthropicReasoner.hpp"

#include "ProviderTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>

namespace sayvelo {
namespace {

using nlohmann::json;
using test::drain;
using test::ScriptedResponse;
using Kind = ReasoningStreamEvent::Kind;
using ToolCall = ReasoningStreamEvent::ToolCall;

ScriptedResponse invalid(const std::string &message)
{
    return test::jsonError(
        400,
        {{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", message}}}});
}

// What the Messages API refuses: empty content or text blocks, unknown roles, and a
// tool_result whose tool_use is not in the assistant message right before it.
std::optional<std::string> rejection(const json &body)
{
    std::set<std::string> previousToolUses;
    for (const auto &message : body.at("messages")) {
        const auto role = message.at("role").get<std::string>();
        if (role != "user" && role != "assistant") {
            return "messages: Unexpected role \"" + role + "\"";
        }
        const auto &content = message.at("content");
        if (content.is_string() && content.get<std::string>().empty()) {
            return "messages: all messages must have non-empty content";
        }
        std::set<std::string> toolUses;
        for (const auto &block : content.is_array() ? content : json::array()) {
            const auto type = block.at("type").get<std::string>();
            if (type == "text" && block.at("text").get<std::string>().empty()) {
                return "messages: text content blocks must be non-empty";
            }
            if (type == "tool_use") {
                toolUses.insert(block.at("id").get<std::string>());
            }
            if (type == "tool_result" &&
                !previousToolUses.count(block.at("tool_use_id").get<std::string>())) {
                return "messages: unexpected `tool_use_id` found in `tool_result` blocks";
            }
        }
        previousToolUses = toolUses;
    }
    return std::nullopt;
}

std::optional<ScriptedResponse> refusal(const test::RecordedRequest &request)
{
    if (request.header("x-api-key") != "ak-test" ||
        request.header("anthropic-version") != "2023-06-01") {
        return test::jsonError(
            401, {{"type", "error"},
                  {"error", {{"type", "authentication_error"}, {"message", "invalid x-api-key"}}}});
    }
    if (auto reason = rejection(json::parse(request.body))) {
        return invalid(*reason);
    }
    return std::nullopt;
}

class AnthropicReasonerTest : public ::testing::Test {
protected:
    void replyEvents(const std::vector<json> &events)
    {
        fake.replyChunks(test::namedEventChunks(events));
    }
    AnthropicReasoner client(std::string key = "ak-test") const
    {
        return AnthropicReasoner(std::move(key), fake.baseUrl() + "/v1/messages",
                                 std::string(AnthropicReasoner::defaultAPIVersion),
                                 test::session());
    }

    test::FakeProvider fake{refusal};
    test::TestHttpServer &server = fake.server();
};

json messageStart(int inputTokens)
{
    return {{"type", "message_start"},
            {"message",
             {{"id", "msg_1"},
              {"role", "assistant"},
              {"content", json::array()},
              {"usage", {{"input_tokens", inputTokens}, {"output_tokens", 1}}}}}};
}
json textDelta(const std::string &text)
{
    return {{"type", "content_block_delta"},
            {"index", 0},
            {"delta", {{"type", "text_delta"}, {"text", text}}}};
}
json toolStart(const std::string &id, const std::string &name)
{
    return {{"type", "content_block_start"},
            {"index", 1},
            {"content_block",
             {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", json::object()}}}};
}
json jsonDelta(const std::string &fragment)
{
    return {{"type", "content_block_delta"},
            {"index", 1},
            {"delta", {{"type", "input_json_delta"}, {"partial_json", fragment}}}};
}
json blockStop()
{
    return {{"type", "content_block_stop"}, {"index", 1}};
}
json messageDelta(int outputTokens, const std::string &stopReason = "end_turn")
{
    return {{"type", "message_delta"},
            {"delta", {{"stop_reason", stopReason}, {"stop_sequence", nullptr}}},
            {"usage", {{"output_tokens", outputTokens}}}};
}
json messageStop()
{
    return {{"type", "message_stop"}};
}

ReasoningRequest request(std::vector<ReasoningMessage> messages)
{
    return {"claude-sonnet-4-5", std::move(messages), std::nullopt, {},
            std::nullopt,        std::nullopt,        false};
}

TEST_F(AnthropicReasonerTest, SendsTheDocumentedBody)
{
    replyEvents({messageStop()});
    auto req = request({ReasoningMessage::system("hidden"),
                        ReasoningMessage::user("hi"),
                        {ReasoningMessage::Role::Tool, "result", std::nullopt, std::nullopt, {}},
                        ReasoningMessage::assistant("hello")});
    req.system = "";
    req.temperature = 0.5;
    req.tools = {{"broken", "Bad schema", "{nope"}};
    ASSERT_FALSE(drain(client().stream(req)).error);

    const auto recorded = server.requests().at(0);
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    const auto body = json::parse(recorded.body);
    EXPECT_EQ(body.at("max_tokens"), 4096);
    EXPECT_EQ(body.at("stream"), true);
    EXPECT_EQ(body.at("temperature"), 0.5);
    EXPECT_FALSE(body.contains("system"));
    EXPECT_EQ(body.at("messages"), json::parse(R"([{"role":"user","content":"hi"},
        {"role":"user","content":"result"},{"role":"assistant","content":"hello"}])"));
    EXPECT_EQ(body.at("tools"), json::parse(R"([{"name":"broken","description":"Bad schema",
        "input_schema":{}}])"));
}

TEST_F(AnthropicReasonerTest, AssemblesToolUseBlocksAndReportsUsage)
{
    for (const auto delivery : test::kDeliveries) {
        fake.setDelivery(delivery);
        replyEvents({messageStart(25),
                     textDelta("Let me look."),
                     jsonDelta("{\"ignored\":1}"), // no block open
                     toolStart("toolu_dropped", "search_notes"),
                     jsonDelta("{\"q\":"),
                     toolStart("toolu_1", "search_notes"),
                     jsonDelta("{\"query\":"),
                     jsonDelta("\"milk\"}"),
                     blockStop(),
                     toolStart("toolu_2", "list_transcriptions"),
                     blockStop(),
                     {{"type", "ping"}},
                     messageDelta(42),
                     messageStop()});
        const auto drained = drain(client().stream(request({ReasoningMessage::user("milk?")})));
        ASSERT_FALSE(drained.error) << drained.error->errorDescription();
        const std::vector<ToolCall> calls = {{"toolu_1", "search_notes", R"({"query":"milk"})"},
                                             {"toolu_2", "list_transcriptions", "{}"}};
        EXPECT_EQ(drained.kinds(), (std::vector<Kind>{Kind::Delta, Kind::ToolCall, Kind::ToolCall,
                                                      Kind::Final, Kind::Usage}))
            << test::describe(delivery);
        EXPECT_EQ(drained.toolCalls(), calls);
        EXPECT_EQ(drained.events[3].asFinal()->message, "Let me look.");
        EXPECT_EQ(drained.events[3].asFinal()->toolCalls, calls);
        EXPECT_EQ(*drained.events[4].asUsage(), (ReasoningStreamEvent::Usage{25, 42}));
    }
}

TEST_F(AnthropicReasonerTest, FinalOnlyAtMessageStop)
{
    replyEvents({messageStop()});
    const auto stopped = drain(client().stream(request({ReasoningMessage::user("a")})));
    ASSERT_FALSE(stopped.error);
    EXPECT_EQ(stopped.kinds(), std::vector<Kind>{Kind::Final});
    EXPECT_EQ(stopped.events[0].asFinal()->message, "");
}

TEST_F(AnthropicReasonerTest, EveryUnhappyEndingIsAnErrorAfterTheDeltas)
{
    struct Case {
        const char *name;
        std::vector<json> ending;
        ReasoningError expected;
    };
    const json overloaded = {{"type", "error"},
                             {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}};
    const std::vector<Case> cases = {
        {"no message_stop", {blockStop()}, test::cutShort()},
        {"no message_stop after the stop reason", {blockStop(), messageDelta(9)}, test::cutShort()},
        {"cut by the output limit",
         {blockStop(), messageDelta(9, "max_tokens"), messageStop()},
         ReasoningError::outputLimit()},
        {"error event", {overloaded, messageStop()}, ReasoningError::provider(0, "Overloaded")},
    };
    for (const auto delivery : test::kDeliveries) {
        fake.setDelivery(delivery);
        for (const auto &c : cases) {
            std::vector<json> events = {messageStart(5), textDelta("Par"), textDelta("tial")};
            events.insert(events.end(), c.ending.begin(), c.ending.end());
            replyEvents(events);
            const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
            SCOPED_TRACE(std::string(c.name) + ", " + test::describe(delivery));
            test::expectPartialTextThen(drained, c.expected);
        }
    }
}

TEST_F(AnthropicReasonerTest, ASecondToolHopIsAccepted)
{
    replyEvents({toolStart("toolu_1", "search_notes"), jsonDelta("{\"query\":\"milk\"}"),
                 blockStop(), toolStart("toolu_2", "list_transcriptions"), blockStop(),
                 messageStop()});
    replyEvents({textDelta("Buy milk."), messageStop()});
    auto req = request({ReasoningMessage::user("milk?")});
    const auto first = drain(client().stream(req));
    ASSERT_EQ(first.toolCalls().size(), 2u);

    auto assistant = ReasoningMessage::assistant("");
    assistant.toolCalls = first.toolCalls();
    req.messages.push_back(assistant);
    req.messages.push_back(
        {ReasoningMessage::Role::Tool, "note: milk", "toolu_1", "search_notes", {}});
    req.messages.push_back(
        {ReasoningMessage::Role::Tool, "", "toolu_2", "list_transcriptions", {}});
    const auto second = drain(client().stream(req));
    ASSERT_FALSE(second.error) << second.error->errorDescription();
    EXPECT_EQ(second.text(), "Buy milk.");

    const auto messages = test::requestBody(server, 1).at("messages");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], json::parse(R"({"role":"assistant","content":[
        {"type":"tool_use","id":"toolu_1","name":"search_notes","input":{"query":"milk"}},
        {"type":"tool_use","id":"toolu_2","name":"list_transcriptions","input":{}}]})"));
    EXPECT_EQ(messages[2], json::parse(R"({"role":"user","content":[
        {"type":"tool_result","tool_use_id":"toolu_1","content":"note: milk"},
        {"type":"tool_result","tool_use_id":"toolu_2"}]})"));
}

// Tool-use input arrives as text fragments, so no payload limit stops arguments nested
// 100,000 deep; written back out on the next hop they would exhaust the stack.
TEST_F(AnthropicReasonerTest, DeeplyNestedArgumentsGoBackAsAnEmptyInput)
{
    const std::size_t depth = 100000;
    replyEvents({textDelta("ok"), messageStop()});
    auto assistant = ReasoningMessage::assistant("");
    assistant.toolCalls = {{"toolu_1", "search_notes",
                            "{\"q\":" + std::string(depth, '[') + std::string(depth, ']') + "}"}};
    const auto drained = drain(client().stream(
        request({ReasoningMessage::user("a"),
                 assistant,
                 {ReasoningMessage::Role::Tool, "none", "toolu_1", "search_notes", {}}})));
    ASSERT_FALSE(drained.error) << drained.error->errorDescription();
    EXPECT_EQ(test::requestBody(server).at("messages")[1]["content"][0]["input"], json::object());
}

TEST_F(AnthropicReasonerTest, BadPayloadsEndTheStream)
{
    for (const std::string payload : {"not json", "[1,2]", R"({"kind":"x"})"}) {
        fake.replyChunks({"data: [DONE]\n\ndata:\n\ndata: " + payload + "\n\n"});
        const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
        ASSERT_TRUE(drained.error);
        EXPECT_EQ(*drained.error, ReasoningError::decoding("non-JSON SSE payload")) << payload;
    }
}

TEST_F(AnthropicReasonerTest, StreamErrorEchoingTheKeyIsScrubbed)
{
    replyEvents({{{"type", "error"},
                  {"error",
                   {{"type", "authentication_error"},
                    {"message", "x-api-key ak-test does not match Bearer sk-ant-0123456789"}}}}});
    const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error,
              ReasoningError::provider(0, "x-api-key [redacted] does not match Bearer [redacted]"));
}

TEST_F(AnthropicReasonerTest, MapsStatusesWithTheProviderMessage)
{
    struct Case {
        int status;
        std::optional<std::string> retryAfter;
        std::string body;
        ReasoningError expected;
    };
    auto apiError = [](const char *type, const char *message) {
        return json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
    };
    // Anthropic's answer to a request beyond the organisation's input-token rate.
    constexpr const char *kTokensPerMinute =
        "This request would exceed the rate limit for your organization of 30,000 input tokens "
        "per minute. For details, refer to: https://docs.claude.com/en/api/rate-limits.";
    const std::vector<Case> cases = {
        {401, std::nullopt, apiError("authentication_error", "invalid x-api-key"),
         ReasoningError::auth("invalid x-api-key")},
        {403, std::nullopt, apiError("permission_error", "no access to this model"),
         ReasoningError::auth("no access to this model")},
        {429, "12", apiError("rate_limit_error", kTokensPerMinute),
         ReasoningError::rateLimited(12.0, kTokensPerMinute)},
        {429, "Wed, 21 Oct 2026 07:28:00 GMT", apiError("rate_limit_error", kTokensPerMinute),
         ReasoningError::rateLimited(std::nullopt, kTokensPerMinute)},
        {429, std::nullopt, "", ReasoningError::rateLimited(std::nullopt)},
        // A provider that quotes the key back never gets it into the error.
        {429, std::nullopt, apiError("rate_limit_error", "limit reached for key ak-test"),
         ReasoningError::rateLimited(std::nullopt, "limit reached for key [redacted]")},
        {400, std::nullopt,
         apiError("invalid_request_error", "Your credit balance is too low to access the API."),
         ReasoningError::badRequest("Your credit balance is too low to access the API.")},
        {404, std::nullopt, apiError("not_found_error", "model: claude-x"),
         ReasoningError::badRequest("model: claude-x")},
        {500, std::nullopt, "", ReasoningError::provider(500, "HTTP 500")},
        {529, std::nullopt, apiError("overloaded_error", "Overloaded"),
         ReasoningError::provider(529, "Overloaded")},
    };
    for (const auto &c : cases) {
        ScriptedResponse response;
        response.status = c.status;
        response.body = c.body;
        if (c.retryAfter) {
            response.headers = {{"Retry-After", *c.retryAfter}};
        }
        fake.reply(response);
        const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
        ASSERT_TRUE(drained.error);
        EXPECT_EQ(*drained.error, c.expected);
    }
}

TEST_F(AnthropicReasonerTest, EmptyKeySendsNothing)
{
    const auto drained = drain(client("").stream(request({ReasoningMessage::user("a")})));
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, ReasoningError::notConfigured("anthropic"));
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace
} // namespace sayvelo
