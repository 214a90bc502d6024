// The chat-completions client against a local server that speaks the streamed chunk format.
#include "ReasoningKit/LlamaServerReasoner.hpp"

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

// What chat-completions servers refuse: a tool message that does not name a call made by the
// assistant message before it.
std::optional<std::string> rejection(const json &body)
{
    // Ids of the calls made by the latest assistant message. It is empty at the start, so a tool
    // message with no assistant message before it is refused.
    std::set<std::string> openCalls;
    for (const auto &message : body.at("messages")) {
        const auto role = message.at("role").get<std::string>();
        if (role == "assistant") {
            // Each assistant message starts afresh, even one without calls. A result that names a
            // call from an earlier turn is refused from then on.
            openCalls.clear();
            // value() supplies an empty array when the message has no tool_calls, so the loop
            // simply does nothing.
            for (const auto &call : message.value("tool_calls", json::array())) {
                openCalls.insert(call.at("id").get<std::string>());
            }
        } else if (role == "tool") {
            // The first test guards the second: at() would throw on a message without
            // tool_call_id.
            if (!message.contains("tool_call_id") ||
                !openCalls.count(message.at("tool_call_id").get<std::string>())) {
                return "Invalid parameter: messages with role 'tool' must be a response to a "
                       "preceding message with 'tool_calls'.";
            }
        }
    }
    return std::nullopt;
}

// The last chunk of a reply: an empty delta and the reason the choice finished.
json finishChunk(const std::string &reason = "stop");

// finish_reason is present in every chunk built here, as null until finishChunk() gives a reason.
// The client must not take that null for an ending.
json chunk(const json &delta, const json &finishReason = nullptr)
{
    return {{"id", "chatcmpl-1"},
            {"object", "chat.completion.chunk"},
            {"choices",
             json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finishReason}}})}};
}

json finishChunk(const std::string &reason)
{
    return chunk(json::object(), reason);
}

// Builds a delta with one piece of a tool call. Each nullopt leaves its key out, so a test can
// send an id and name first and bare argument text later, or leave out the index.
json callFragment(std::optional<int> index, std::optional<std::string> id,
                  std::optional<std::string> name, std::optional<std::string> arguments)
{
    json fragment = json::object();
    if (index) {
        fragment["index"] = *index;
    }
    if (id) {
        fragment["id"] = *id;
        // The type travels with the id, so the later pieces of a call have neither.
        fragment["type"] = "function";
    }
    json function = json::object();
    if (name) {
        function["name"] = *name;
    }
    if (arguments) {
        function["arguments"] = *arguments;
    }
    fragment["function"] = function;
    return {{"tool_calls", json::array({fragment})}};
}

// Checks the body only. The key is optional for this client, so tests look at the Authorization
// header themselves.
std::optional<ScriptedResponse> refusal(const test::RecordedRequest &request)
{
    if (auto reason = rejection(json::parse(request.body))) {
        return test::jsonError(400, {{"error", {{"code", 400}, {"message", *reason}}}});
    }
    return std::nullopt;
}

class LlamaServerReasonerTest : public ::testing::Test {
protected:
    void reply(ScriptedResponse response) { fake.reply(std::move(response)); }
    // Queues one streamed reply and closes it with [DONE]. Tests that need another ending, or
    // events after [DONE], put the body together themselves and use reply().
    void replyChunks(const std::vector<json> &chunks)
    {
        std::vector<std::string> texts;
        for (const auto &data : chunks) {
            texts.push_back(test::sseEvent(data));
        }
        texts.push_back("data: [DONE]\n\n");
        fake.replyChunks(std::move(texts));
    }
    // With the default empty key the client sends no Authorization header.
    LlamaServerReasoner client(std::string key = "") const
    {
        return LlamaServerReasoner(fake.baseUrl() + "/v1/chat/completions", std::move(key),
                                   test::session());
    }

    // Declared before server, because members are initialised in this order and the reference is
    // taken from this object.
    test::FakeProvider fake{refusal};
    test::TestHttpServer &server = fake.server();
};

ReasoningRequest request(std::vector<ReasoningMessage> messages)
{
    return {"qwen3-8b", std::move(messages), std::nullopt, {}, std::nullopt, std::nullopt, false};
}

// Sends two requests: the first without key or limits, the second with both. Together they show
// that optional parts of the request are left out and not sent empty.
TEST_F(LlamaServerReasonerTest, SendsTheDocumentedBodyAndTheKeyOnlyWhenSet)
{
    replyChunks({chunk({{"content", "ok"}}), finishChunk()});
    replyChunks({chunk({{"content", "ok"}}), finishChunk()});
    auto req = request({ReasoningMessage::system("also system"), ReasoningMessage::user("hi"),
                        ReasoningMessage::assistant("hello")});
    req.system = "Be brief.";
    req.tools = {{"broken", "Bad", "{"}};
    ASSERT_FALSE(drain(client().stream(req)).error);
    // Zero is a real setting and has to be sent. A client that treated 0.0 as unset would fail the
    // last check of this test.
    req.temperature = 0.0;
    req.maxTokens = 64;
    ASSERT_FALSE(drain(client("lk").stream(req)).error);

    const auto anonymous = server.requests().at(0);
    EXPECT_EQ(anonymous.path, "/v1/chat/completions");
    EXPECT_FALSE(anonymous.hasHeader("Authorization"));
    EXPECT_EQ(anonymous.header("Content-Type"), "application/json");
    const auto body = json::parse(anonymous.body);
    EXPECT_EQ(body.at("model"), "qwen3-8b");
    EXPECT_EQ(body.at("stream"), true);
    EXPECT_FALSE(body.contains("max_tokens"));
    EXPECT_FALSE(body.contains("temperature"));
    // req.system becomes the first message, and a system message in the list stays in its place
    // after it. The Gemini client drops the latter.
    EXPECT_EQ(body.at("messages"), json::parse(R"([{"role":"system","content":"Be brief."},
        {"role":"system","content":"also system"},{"role":"user","content":"hi"},
        {"role":"assistant","content":"hello"}])"));
    // The schema "{" cannot be parsed, so the tool goes out with an empty parameters object.
    EXPECT_EQ(body.at("tools"), json::parse(R"([{"type":"function","function":
        {"name":"broken","description":"Bad","parameters":{}}}])"));

    const auto keyed = server.requests().at(1);
    EXPECT_EQ(keyed.header("Authorization"), "Bearer lk");
    EXPECT_EQ(json::parse(keyed.body).at("max_tokens"), 64);
    // nlohmann::json compares numbers by value across its number types, so 0.0 equals 0.
    EXPECT_EQ(json::parse(keyed.body).at("temperature"), 0);
}

// Pieces with the same index are joined: "{\"qu", "ery\":" and "\"milk\"}" become
// {"query":"milk"}. The third piece has no index and still joins call 0, the only call open at
// that point.
TEST_F(LlamaServerReasonerTest, MergesToolCallFragmentsAtTheToolCallsFinish)
{
    for (const auto delivery : test::kDeliveries) {
        fake.setDelivery(delivery);
        replyChunks({chunk({{"content", "Checking."}}),
                     chunk(callFragment(0, "call_a", "search_notes", "{\"qu")),
                     chunk(callFragment(0, std::nullopt, std::nullopt, "ery\":")),
                     chunk(callFragment(std::nullopt, std::nullopt, std::nullopt, "\"milk\"}")),
                     chunk(callFragment(1, std::nullopt, "list_transcriptions", std::nullopt)),
                     chunk(json::object(), "tool_calls"),
                     chunk({{"content", nullptr}}),
                     {{"choices", json::array({{{"index", 0}, {"finish_reason", "stop"}}})}}});
        const auto drained = drain(client().stream(request({ReasoningMessage::user("milk?")})));
        ASSERT_FALSE(drained.error) << drained.error->errorDescription();
        // Both calls go out at the "tool_calls" finish and are not repeated at the later "stop".
        // The null content gives no Delta, and the last choice has no delta key at all, which must
        // not be an error.
        EXPECT_EQ(drained.kinds(),
                  (std::vector<Kind>{Kind::Delta, Kind::ToolCall, Kind::ToolCall, Kind::Final}))
            << test::describe(delivery);
        // Call 1 came without an id and gets one made from its index, local-call-1. Without
        // argument text its arguments become "{}".
        EXPECT_EQ(drained.toolCalls(),
                  (std::vector<ToolCall>{{"call_a", "search_notes", R"({"query":"milk"})"},
                                         {"local-call-1", "list_transcriptions", "{}"}}));
        EXPECT_EQ(drained.events.back().asFinal()->message, "Checking.");
        // The calls have already been sent as events, so Final carries only the text.
        EXPECT_TRUE(drained.events.back().asFinal()->toolCalls.empty());
    }
}

TEST_F(LlamaServerReasonerTest, DeliversPendingCallsAtTheEndOfTheBody)
{
    // "[DONE]" does not end the reply; only the end of the body does.
    reply(test::sseResponse(
        {test::sseEvent(chunk(callFragment(0, std::nullopt, "save_note", "{\"t\":1}"))),
         "data: [DONE]\n\n",
         test::sseEvent(chunk(callFragment(1, std::nullopt, std::nullopt, std::nullopt))),
         test::sseEvent(chunk(callFragment(2, "call_c", "list_transcriptions", std::nullopt))),
         test::sseEvent(finishChunk())}));
    const auto drained = drain(client().stream(request({ReasoningMessage::user("save")})));
    ASSERT_FALSE(drained.error);
    // Index 1 never received a name and is dropped. The call that came after [DONE] is still
    // delivered. save_note keeps an empty id here; the local-call- ids show up in the test where
    // the "tool_calls" finish delivers the calls.
    EXPECT_EQ(drained.toolCalls(),
              (std::vector<ToolCall>{{"", "save_note", R"({"t":1})"},
                                     {"call_c", "list_transcriptions", "{}"}}));
    // No text arrived, so there is no Final after the calls.
    EXPECT_EQ(drained.kinds(), (std::vector<Kind>{Kind::ToolCall, Kind::ToolCall}));
}

// Plays a whole round: the first reply asks for a tool, the test adds the call and its result to
// the conversation, and the second request has to get past rejection().
TEST_F(LlamaServerReasonerTest, ASecondToolHopIsAccepted)
{
    replyChunks({chunk(callFragment(0, "call_a", "search_notes", "{\"query\":\"milk\"}")),
                 chunk(json::object(), "tool_calls")});
    replyChunks({chunk({{"content", "Buy milk."}}), finishChunk()});
    auto req = request({ReasoningMessage::user("milk?")});
    const auto first = drain(client().stream(req));
    ASSERT_EQ(first.toolCalls().size(), 1u);

    auto assistant = ReasoningMessage::assistant("");
    assistant.toolCalls = first.toolCalls();
    req.messages.push_back(assistant);
    // "call_a" must match the id in the assistant message just before, otherwise refusal() answers
    // 400.
    req.messages.push_back(
        {ReasoningMessage::Role::Tool, "note: milk", "call_a", "search_notes", {}});
    const auto second = drain(client().stream(req));
    ASSERT_FALSE(second.error) << second.error->errorDescription();
    EXPECT_EQ(second.text(), "Buy milk.");
    const auto messages = test::requestBody(server, 1).at("messages");
    // Request 1 is the second one. The empty content is sent along with the calls, and the
    // arguments are a string that holds JSON, unlike the args object of Gemini.
    EXPECT_EQ(messages[1], json::parse(R"({"role":"assistant","content":"","tool_calls":[
        {"id":"call_a","type":"function","function":{"name":"search_notes",
         "arguments":"{\"query\":\"milk\"}"}}]})"));
    // The result is tied to its call by id alone; the function name is not sent.
    EXPECT_EQ(messages[2],
              json::parse(R"({"role":"tool","content":"note: milk","tool_call_id":"call_a"})"));
}

// "[1]" parses as JSON but is not an object, and is treated like text that does not parse.
TEST_F(LlamaServerReasonerTest, BadPayloadEndsTheStreamWithoutPendingCalls)
{
    for (const std::string payload : {"not json", "[1]"}) {
        reply(test::sseResponse({test::sseEvent(chunk({{"content", "Part"}})),
                                 test::sseEvent(chunk(callFragment(0, "c", "t", "{}"))),
                                 "data: " + payload + "\n\n"}));
        const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
        // The Delta was handed over before the bad payload. The pending call is discarded,
        // although its name and arguments were complete, because the stream ended in an error.
        EXPECT_EQ(drained.kinds(), std::vector<Kind>{Kind::Delta}) << payload;
        ASSERT_TRUE(drained.error);
        EXPECT_EQ(*drained.error, ReasoningError::decoding("non-JSON chat.completions chunk"));
    }
}

TEST_F(LlamaServerReasonerTest, EveryUnhappyEndingIsAnErrorAfterTheDeltas)
{
    struct Case {
        const char *name;
        std::vector<std::string> ending;
        ReasoningError expected;
    };
    const auto event = [](const json &data) { return test::sseEvent(data); };
    // [DONE] alone does not count as an ending: without a finish_reason the reply was cut short.
    // The last two cases use an SSE field named "error" instead of "data". Its JSON supplies the
    // code and message; plain text becomes the message, with code 0.
    const std::vector<Case> cases = {
        {"no finish_reason", {"data: [DONE]\n\n"}, test::cutShort()},
        {"cut by the output limit",
         {event(finishChunk("length")), "data: [DONE]\n\n"},
         ReasoningError::outputLimit()},
        {"error chunk",
         {event({{"error",
                  {{"message", "Context size has been exceeded."},
                   {"type", "exceed_context_size_error"},
                   {"code", 400}}}}),
          "data: [DONE]\n\n"},
         ReasoningError::provider(400, "Context size has been exceeded.")},
        {"error field",
         {"error: {\"code\":500,\"message\":\"failed to decode the batch\","
          "\"type\":\"server_error\"}\n\n"},
         ReasoningError::provider(500, "failed to decode the batch")},
        {"error field with plain text",
         {"error: slot unavailable\r\n\r\n"},
         ReasoningError::provider(0, "slot unavailable")},
    };
    for (const auto delivery : test::kDeliveries) {
        fake.setDelivery(delivery);
        for (const auto &c : cases) {
            // Besides the text, a complete call is pending in every case, so each ending is also
            // tried with a call not yet delivered.
            std::vector<std::string> chunks = {
                event(chunk({{"content", "Par"}})), event(chunk({{"content", "tial"}})),
                event(chunk(callFragment(0, "call_a", "search_notes", "{}")))};
            // Appends the ending of this case to the shared opening, so the cases differ only in
            // how the stream closes.
            chunks.insert(chunks.end(), c.ending.begin(), c.ending.end());
            reply(test::sseResponse(chunks));
            const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
            SCOPED_TRACE(std::string(c.name) + ", " + test::describe(delivery));
            test::expectPartialTextThen(drained, c.expected);
        }
    }
}

TEST_F(LlamaServerReasonerTest, MapsStatusesWithTheServerMessageAndARefusedConnection)
{
    struct Case {
        int status;
        std::string body;
        ReasoningError expected;
    };
    // The HTTP status picks the kind of error; in OpenAI's shape "code" is a string and could not
    // serve as a number. A 404 counts as a bad request, and an empty body falls back to "HTTP
    // 500".
    const std::vector<Case> cases = {
        {401, R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})",
         ReasoningError::auth("Invalid API Key")},
        // An OpenAI-compatible server's rate limit, in OpenAI's error shape.
        {429,
         R"({"error":{"message":"Rate limit reached for requests: Limit 3, Requested 4.",)"
         R"("type":"requests","param":null,"code":"rate_limit_exceeded"}})",
         ReasoningError::rateLimited(std::nullopt,
                                     "Rate limit reached for requests: Limit 3, Requested 4.")},
        {429, R"({"error":{"code":429,"message":"busy for key lk-test"}})",
         ReasoningError::rateLimited(std::nullopt, "busy for key [redacted]")},
        {404, R"({"error":{"code":404,"message":"File Not Found","type":"not_found_error"}})",
         ReasoningError::badRequest("File Not Found")},
        {500, "", ReasoningError::provider(500, "HTTP 500")},
        {503, R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})",
         ReasoningError::provider(503, "Loading model")},
    };
    for (const auto &c : cases) {
        ScriptedResponse response;
        response.status = c.status;
        response.body = c.body;
        // Sent with every case, yet both 429 cases expect nullopt as the delay: the header is not
        // used.
        response.headers = {{"Retry-After", "5"}};
        reply(response);
        // The key has to be the one repeated in the second 429 message, or there would be nothing
        // to redact.
        const auto drained =
            drain(client("lk-test").stream(request({ReasoningMessage::user("a")})));
        ASSERT_TRUE(drained.error);
        EXPECT_EQ(*drained.error, c.expected);
    }
    // Built by hand, because client() is tied to the address of the fake server. No HTTP status
    // exists when the connection is refused, so the error is of kind Network.
    const auto refused = drain(LlamaServerReasoner(test::deadAddress() + "/v1/chat/completions", "", test::session())
                                   .stream(request({ReasoningMessage::user("a")})));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind(), ReasoningError::Kind::Network);
}

} // namespace
} // namespace sayvelo
