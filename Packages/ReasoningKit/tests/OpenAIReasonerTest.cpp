// The Responses API client against a local server that speaks the API's event stream.
#include "ReasoningKit/OpenAIReasoner.hpp"

#include "ProviderTestSupport.hpp"

#include <Core/Log.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <set>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::drain;
using test::ScriptedResponse;
using test::sseEvent;
using Kind = ReasoningStreamEvent::Kind;

// Runs OpenAIReasoner against a local HTTP server and checks both the requests it sends and the
// stream events or errors it produces. A test queues scripted replies, drains the stream, then
// compares the collected events and the recorded request. The server first passes a request
// through refusal(), so a malformed one gets an error in place of the scripted answer. Small
// builders below produce the event JSON, and several tests replay the same events under different
// delivery patterns. Replies must be queued before the stream is drained, in the order the
// requests will arrive.
constexpr const char *kKey = "sk-test";

// Has the API's error shape with a null code, so the client can only go by the status and the
// message.
ScriptedResponse invalid(const std::string &message)
{
    return test::jsonError(400, {{"error",
                                  {{"message", message},
                                   {"type", "invalid_request_error"},
                                   {"param", "input"},
                                   {"code", nullptr}}}});
}

// What the Responses endpoint refuses: a wrong key, unknown message roles, and a tool output
// whose call is not in the input.
std::optional<ScriptedResponse> refusal(const test::RecordedRequest &request)
{
    // Checked before the body, so a wrong key gives a 401 even when the rest of the request is
    // malformed.
    if (request.header("Authorization") != std::string("Bearer ") + kKey) {
        return test::jsonError(401, {{"error",
                                      {{"message", "Incorrect API key provided."},
                                       {"type", "invalid_request_error"},
                                       {"code", "invalid_api_key"}}}});
    }
    // With exceptions turned off, bad JSON comes back as a discarded value that can be answered
    // with a 400. The discarded check has to come first in the condition below.
    const auto body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.contains("input") || !body.contains("model")) {
        return invalid("Missing required parameter.");
    }
    // Filled while walking the input in order, so an output placed before its own call is refused
    // just like one with no call at all.
    std::set<std::string> calls;
    for (const auto &item : body.at("input")) {
        // Message items may leave out the type, as the client's do; they carry only a role and
        // content.
        const auto type = item.value("type", std::string("message"));
        if (type == "message") {
            static const std::set<std::string> roles = {"user", "assistant", "system", "developer"};
            if (!roles.count(item.value("role", ""))) {
                return invalid("Invalid value: '" + item.value("role", "") +
                               "'. Supported values are: 'assistant', 'system', "
                               "'developer', and 'user'.");
            }
        } else if (type == "function_call") {
            calls.insert(item.at("call_id").get<std::string>());
        } else if (type == "function_call_output") {
            if (!calls.count(item.at("call_id").get<std::string>())) {
                return invalid("No tool call found for function call output with call_id " +
                               item.at("call_id").get<std::string>() + ".");
            }
        } else {
            return invalid("Invalid input item type '" + type + "'.");
        }
    }
    // No refusal, which leaves the scripted reply to be sent.
    return std::nullopt;
}

// Joins the refusal check to the scripted replies. A test that queues a success therefore also
// proves that its request passed the check.
class FakeResponsesServer : public test::FakeProvider {
public:
    FakeResponsesServer() : FakeProvider(refusal) {}
    std::string endpoint() const { return baseUrl() + "/v1/responses"; }
    void replyEvents(const std::vector<json> &events)
    {
        replyChunks(test::namedEventChunks(events));
    }
};

// The field holding the text differs by event: "delta" for a piece, "text" for the finished whole.
// The ids and indexes are fixed, so all pieces belong to one message.
json textEvent(const std::string &type, const std::string &key, const std::string &text)
{
    return {{"type", type},
            {"item_id", "msg_1"},
            {"output_index", 0},
            {"content_index", 0},
            {key, text}};
}

// total_tokens stays 0 whatever the arguments, so an expected usage such as {12, 3} can only come
// from the two separate counts.
json completed(int input, int output)
{
    return {
        {"type", "response.completed"},
        {"response",
         {{"id", "resp_1"},
          {"status", "completed"},
          {"usage", {{"input_tokens", input}, {"output_tokens", output}, {"total_tokens", 0}}}}}};
}

// The documented sequence of one function call: the item, its argument deltas, both dones.
std::vector<json> functionCallEvents(const std::string &callId, const std::string &name,
                                     const std::vector<std::string> &argumentPieces)
{
    // The item id differs from the call id: call_A travels in item fc_call_A. Argument events name
    // only the item, so a client must link them back to the call id given when the item was added.
    const std::string itemId = "fc_" + callId;
    std::string arguments;
    std::vector<json> events = {{{"type", "response.output_item.added"},
                                 {"output_index", 0},
                                 {"item",
                                  {{"type", "function_call"},
                                   {"id", itemId},
                                   {"call_id", callId},
                                   {"name", name},
                                   {"arguments", ""},
                                   {"status", "in_progress"}}}}};
    for (const auto &piece : argumentPieces) {
        // The pieces need not be valid JSON on their own. For example, {"query": and "milk"} only
        // parse once joined.
        arguments += piece;
        events.push_back({{"type", "response.function_call_arguments.delta"},
                          {"item_id", itemId},
                          {"output_index", 0},
                          {"delta", piece}});
    }
    // The full arguments arrive here and again in the item's done event below. A client that
    // reported a call on both would report it twice.
    events.push_back({{"type", "response.function_call_arguments.done"},
                      {"item_id", itemId},
                      {"output_index", 0},
                      {"arguments", arguments}});
    events.push_back({{"type", "response.output_item.done"},
                      {"output_index", 0},
                      {"item",
                       {{"type", "function_call"},
                        {"id", itemId},
                        {"call_id", callId},
                        {"name", name},
                        {"arguments", arguments},
                        {"status", "completed"}}}});
    return events;
}

// The baseline request: one user message, with system text, tools, temperature and output limit
// all unset. Tests change only the field they are about.
ReasoningRequest simpleRequest(std::string model = "gpt-4.1-mini")
{
    return {std::move(model),
            {ReasoningMessage::user("hello")},
            std::nullopt,
            {},
            std::nullopt,
            std::nullopt,
            false};
}

TEST(OpenAIReasoner, SendsTheDocumentedBodyAndHeaders)
{
    FakeResponsesServer fake;
    fake.replyEvents({completed(1, 1)});
    // Has both a system message and separate system text, to show that they land in different
    // places, and a tool whose schema is not JSON, to show that it does not spoil the request.
    ReasoningRequest request{
        "gpt-4.1-mini",
        {ReasoningMessage::system("be brief"), ReasoningMessage::user("hi"),
         ReasoningMessage::assistant("hello")},
        "You clean up text.",
        {{"search_notes", "Search notes", R"({"type":"object","properties":{}})"},
         {"broken", "Bad schema", "{not json"}},
        0.0,
        512,
        false};
    // The temporary reasoner lives until the end of the full expression, so it is still there
    // while drain() reads the stream.
    const auto drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(request));
    ASSERT_FALSE(drained.error) << drained.error->errorDescription();

    const auto recorded = fake.server().requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/v1/responses");
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    EXPECT_EQ(recorded.header("Authorization"), "Bearer sk-test");
    const auto body = json::parse(recorded.body);
    EXPECT_EQ(body.at("model"), "gpt-4.1-mini");
    EXPECT_EQ(body.at("stream"), true);
    EXPECT_EQ(body.at("instructions"), "You clean up text.");
    EXPECT_EQ(body.at("max_output_tokens"), 512);
    // An explicit temperature of zero must be sent; treating 0.0 as unset would drop the key. The
    // JSON library compares numbers by value, so 0 matches 0.0.
    EXPECT_EQ(body.at("temperature"), 0);
    // The content type follows the role: assistant text is output_text, while system and user text
    // is input_text. The separate system text is not repeated here, since it went into
    // instructions.
    EXPECT_EQ(body.at("input"), json::parse(R"([
        {"role":"system","content":[{"type":"input_text","text":"be brief"}]},
        {"role":"user","content":[{"type":"input_text","text":"hi"}]},
        {"role":"assistant","content":[{"type":"output_text","text":"hello"}]}])"));
    // A valid schema is embedded as a JSON object, not as a string. The unparsable one becomes an
    // empty object and the tool is still offered.
    EXPECT_EQ(body.at("tools"), json::parse(R"([
        {"type":"function","name":"search_notes","description":"Search notes",
         "parameters":{"type":"object","properties":{}}},
        {"type":"function","name":"broken","description":"Bad schema","parameters":{}}])"));
}

TEST(OpenAIReasoner, OmitsOptionalKeysAndTemperatureForReasoningModels)
{
    struct Case {
        std::string model;
        bool sendsTemperature;
    };
    // The names mix upper and lower case, so matching must ignore case. gpt-4o keeps its
    // temperature although it contains an o, so looking for that letter alone would not do.
    const std::vector<Case> cases = {{"gpt-4.1-mini", true}, {"gpt-4o", true}, {"gpt-5", false},
                                     {"GPT-5-mini", false},  {"o1", false},    {"o3-pro", false},
                                     {"O4-mini", false}};
    FakeResponsesServer fake;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        fake.replyEvents({completed(1, 1)});
        auto request = simpleRequest(cases[i].model);
        // Set for every model, so a missing key can only be the client's decision about the model.
        request.temperature = 0.3;
        // An empty system text must act like an absent one and not be sent as empty instructions.
        request.system = "";
        EXPECT_FALSE(drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(request)).error);
        // Each pass sends exactly one request to the shared server, so the loop index is also the
        // index of the recorded request.
        const auto body = test::requestBody(fake.server(), i);
        EXPECT_EQ(body.contains("temperature"), cases[i].sendsTemperature) << cases[i].model;
        EXPECT_FALSE(body.contains("instructions"));
        EXPECT_FALSE(body.contains("tools"));
        EXPECT_FALSE(body.contains("max_output_tokens"));
        EXPECT_TRUE(body.at("input").is_array());
    }
}

TEST(OpenAIReasoner, MapsStatusesWithTheProviderMessage)
{
    struct Case {
        ScriptedResponse response;
        ReasoningError expected;
    };
    // The code "x" means nothing to the client, so these cases are told apart by their status
    // alone.
    const json apiError = {{"error", {{"message", "The model does not exist"}, {"code", "x"}}}};
    // Takes the response by value, so each case gets its own copy with a different Retry-After.
    auto withHeader = [](ScriptedResponse response, std::string value) {
        response.headers = {{"Retry-After", std::move(value)}};
        return response;
    };
    // A body that is not JSON, for the cases where the message has to be taken from the raw text.
    auto plain = [](int status, std::string text) {
        ScriptedResponse response;
        response.status = status;
        response.contentType = "text/plain";
        response.body = std::move(text);
        return response;
    };
    // 400 characters against an expected 300, which pins the cut applied to a raw body used as the
    // message.
    const std::string longText(400, 'e');
    // OpenAI's answer to a request larger than the limit allows: waiting does not mend it.
    const std::string tooLarge =
        "Request too large for gpt-4o in organization org-x on tokens per min (TPM): Limit 1, "
        "Requested 30. The input or output tokens must be reduced in order to run successfully. "
        "Visit https://platform.openai.com/account/rate-limits to learn more.";
    const json rateLimit = {{"error",
                             {{"message", tooLarge},
                              {"type", "tokens"},
                              {"param", nullptr},
                              {"code", "rate_limit_exceeded"}}}};
    // Retry-After counts only when the whole value is a number: "30" and "1.5" give 30 and 1.5
    // seconds, while a date and "30s" give no wait. Raw text is trimmed before use, so "  bad
    // things \n" becomes "bad things". The byte C3 alone is an unfinished UTF-8 sequence, so the
    // message falls back to "HTTP 503". In the quota case the error code outranks both the 429 and
    // its Retry-After.
    const std::vector<Case> cases = {
        {test::jsonError(403, apiError), ReasoningError::auth("The model does not exist")},
        {withHeader(test::jsonError(429, rateLimit), "30"),
         ReasoningError::rateLimited(30.0, tooLarge)},
        {withHeader(test::jsonError(429, rateLimit), "1.5"),
         ReasoningError::rateLimited(1.5, tooLarge)},
        {withHeader(test::jsonError(429, rateLimit), "Wed, 21 Oct 2026 07:28:00 GMT"),
         ReasoningError::rateLimited(std::nullopt, tooLarge)},
        {withHeader(test::jsonError(429, rateLimit), "30s"),
         ReasoningError::rateLimited(std::nullopt, tooLarge)},
        {test::jsonError(429, rateLimit), ReasoningError::rateLimited(std::nullopt, tooLarge)},
        // A body that says nothing adds nothing to the rate-limit sentence.
        {withHeader(plain(429, " \n"), "30"), ReasoningError::rateLimited(30.0)},
        {test::jsonError(404, apiError), ReasoningError::badRequest("The model does not exist")},
        {plain(400, "  bad things \n"), ReasoningError::badRequest("bad things")},
        {test::jsonError(500, apiError), ReasoningError::provider(500, "The model does not exist")},
        {plain(502, longText), ReasoningError::provider(502, std::string(300, 'e'))},
        {plain(503, "\xC3"), ReasoningError::provider(503, "HTTP 503")},
        // A used-up quota is no rate limit: waiting does not help.
        {withHeader(test::jsonError(429, {{"error",
                                           {{"message", "You exceeded your current quota."},
                                            {"type", "insufficient_quota"},
                                            {"code", "insufficient_quota"}}}}),
                    "30"),
         ReasoningError::provider(429, "You exceeded your current quota.")},
    };
    FakeResponsesServer fake;
    for (const auto &c : cases) {
        fake.reply(c.response);
        const auto drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
        // A refused request has no stream, so the error must come without a single event before
        // it.
        EXPECT_TRUE(drained.events.empty());
        ASSERT_TRUE(drained.error);
        EXPECT_EQ(*drained.error, c.expected) << drained.error->debugDescription();
    }
}

TEST(OpenAIReasoner, WrongKeyIsAnAuthErrorAndTheBodyIsLoggedPrivately)
{
    FakeResponsesServer fake;
    LogCapture capture;
    // No reply is queued; the 401 comes from refusal() because the bearer value differs from kKey.
    const auto drained = drain(OpenAIReasoner("sk-wrong", fake.endpoint(), test::session()).stream(simpleRequest()));
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, ReasoningError::auth("Incorrect API key provided."));
    // The message reaches the caller through the error, while the log shows only the status and a
    // placeholder for the body.
    EXPECT_TRUE(capture.contains("openai.stream errorBody status=401 body=<private>"))
        << capture.joined();
    EXPECT_FALSE(capture.contains("Incorrect API key")) << capture.joined();
    EXPECT_FALSE(capture.contains("sk-wrong")) << capture.joined();
}

// A provider that quotes the request's credentials back, in an error body or an in-stream error,
// never gets the key into the error shown and stored, nor into the log.
TEST(OpenAIReasoner, EchoedKeyNeverReachesTheErrorOrTheLog)
{
    // The key appears twice, once bare and once after "Bearer", so replacing only the first match
    // or only the header form would fail.
    const std::string echo = std::string("Incorrect API key provided: ") + kKey +
                             ". Header was: Authorization: Bearer " + kKey;
    const std::string scrubbed =
        "Incorrect API key provided: [redacted]. Header was: Authorization: Bearer [redacted]";
    FakeResponsesServer fake;
    LogCapture capture;

    // The request carries the right key and passes refusal(); the 401 with the echo is the
    // scripted one. The key has to be the real one here, since that is the text the client must
    // remove.
    fake.reply(test::jsonError(401, {{"error", {{"message", echo}}}}));
    auto drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, ReasoningError::auth(scrubbed));

    // The same text now arrives inside the event stream. There is no failing HTTP status to
    // report, hence the 0.
    fake.replyEvents({{{"type", "error"}, {"code", "server_error"}, {"message", echo}}});
    drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, ReasoningError::provider(0, scrubbed));

    // Here the code, not a status, makes it a rate limit. Each way of building an error has to
    // scrub its own message.
    fake.replyEvents({{{"type", "error"}, {"code", "rate_limit_exceeded"}, {"message", echo}}});
    drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, ReasoningError::rateLimited(std::nullopt, scrubbed));

    fake.reply(
        test::jsonError(429, {{"error", {{"message", echo}, {"code", "rate_limit_exceeded"}}}}));
    drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, ReasoningError::rateLimited(std::nullopt, scrubbed));

    // With private fields shown, the logged body is the scrubbed one.
    const test::ScopedEnv privateLogging("SAYVELO_LOG_PRIVATE", "1");
    fake.reply(test::jsonError(500, {{"error", {{"message", echo}}}}));
    drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, ReasoningError::provider(500, scrubbed));
    EXPECT_TRUE(capture.contains("[redacted]")) << capture.joined();
    // The capture spans all five requests, so this also covers the four made while private fields
    // were hidden.
    EXPECT_FALSE(capture.contains(kKey)) << capture.joined();
}

TEST(OpenAIReasoner, StreamsTextFinalAndUsage)
{
    // The events stay the same and only the way their bytes are delivered changes, so the result
    // must not depend on where chunks happen to split.
    for (const auto delivery : test::kDeliveries) {
        FakeResponsesServer fake;
        fake.setDelivery(delivery);
        // Three deltas go out, but the middle one is empty and must not become an event. That
        // leaves "Hel" and "lo.".
        fake.replyEvents({
            {{"type", "response.created"},
             {"response", {{"id", "resp_1"}, {"status", "in_progress"}}}},
            {{"type", "response.output_item.added"},
             {"output_index", 0},
             {"item", {{"type", "message"}, {"id", "msg_1"}, {"role", "assistant"}}}},
            textEvent("response.output_text.delta", "delta", "Hel"),
            textEvent("response.output_text.delta", "delta", ""),
            textEvent("response.output_text.delta", "delta", "lo."),
            textEvent("response.output_text.done", "text", "Hello."),
            completed(12, 3),
        });
        const auto drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
        ASSERT_FALSE(drained.error) << test::describe(delivery);
        // The final text comes from the done event and the usage from the completed event, in that
        // order. The positions 2 and 3 used below rely on this list.
        EXPECT_EQ(drained.kinds(),
                  (std::vector<Kind>{Kind::Delta, Kind::Delta, Kind::Final, Kind::Usage}));
        EXPECT_EQ(drained.text(), "Hello.");
        EXPECT_EQ(drained.events[2].asFinal()->message, "Hello.");
        EXPECT_TRUE(drained.events[2].asFinal()->toolCalls.empty());
        EXPECT_EQ(*drained.events[3].asUsage(), (ReasoningStreamEvent::Usage{12, 3}));
    }
}

TEST(OpenAIReasoner, EmitsEachFunctionCallOnce)
{
    FakeResponsesServer fake;
    // This sequence already states the finished call twice, in the arguments done and in the item
    // done, yet call_A is expected once.
    auto events = functionCallEvents("call_A", "search_notes", {"{\"query\":", "\"milk\"}"});
    // The older event names carry the whole call at once; a repeat of a call is not a new call.
    const json legacy = {
        {"type", "response.tool_call.delta"},
        {"tool_call", {{"id", "call_B"}, {"function", {{"name", "list_transcriptions"}}}}}};
    events.push_back(legacy);
    events.push_back(legacy);
    // The flat form, with the name and arguments directly beside the id.
    events.push_back(
        {{"type", "response.function_call"},
         {"tool_call", {{"id", "call_C"}, {"name", "save_note"}, {"arguments", "{\"t\":1}"}}}});
    // Without an id there is nothing a tool result could refer to, so this call is dropped without
    // failing the stream.
    events.push_back({{"type", "response.function_call"}, {"tool_call", {{"name", "no_id"}}}});
    events.push_back(completed(5, 7));
    fake.replyEvents(events);

    const auto drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
    ASSERT_FALSE(drained.error);
    // Calls are expected in order of arrival. Seven events mention a call here, but only three
    // distinct calls come out.
    const std::vector<ReasoningStreamEvent::ToolCall> expected = {
        {"call_A", "search_notes", R"({"query":"milk"})"},
        {"call_B", "list_transcriptions", "{}"},
        {"call_C", "save_note", R"({"t":1})"}};
    EXPECT_EQ(drained.toolCalls(), expected);
    EXPECT_EQ(drained.kinds().back(), Kind::Usage);
}

TEST(OpenAIReasoner, ASecondToolHopIsAccepted)
{
    FakeResponsesServer fake;
    auto callEvents = functionCallEvents("call_7", "search_notes", {"{\"query\":\"milk\"}"});
    callEvents.push_back(completed(9, 1));
    // Both replies are queued up front: the first request gets the tool call and the second gets
    // the text.
    fake.replyEvents(callEvents);
    fake.replyEvents(
        {textEvent("response.output_text.done", "text", "Buy milk."), completed(9, 2)});
    // One reasoner serves both requests. The second request carries the whole conversation again,
    // so nothing has to be remembered between streams.
    const OpenAIReasoner reasoner(kKey, fake.endpoint(), test::session());

    auto request = simpleRequest();
    request.tools = {{"search_notes", "Search", R"({"type":"object"})"}};
    const auto first = drain(reasoner.stream(request));
    ASSERT_FALSE(first.error);
    ASSERT_EQ(first.toolCalls().size(), 1u);

    // The assistant turn has no text, only the calls from the first stream. It must still be in
    // the history, because refusal() rejects a tool output whose call it has not seen.
    auto assistant = ReasoningMessage::assistant("");
    assistant.toolCalls = first.toolCalls();
    request.messages.push_back(assistant);
    request.messages.push_back(
        {ReasoningMessage::Role::Tool, "note: buy milk", "call_7", "search_notes", {}});
    const auto second = drain(reasoner.stream(request));
    ASSERT_FALSE(second.error) << second.error->errorDescription();
    // No deltas were scripted, so the final is the first event.
    EXPECT_EQ(second.events.at(0).asFinal()->message, "Buy milk.");

    const auto input = test::requestBody(fake.server(), 1).at("input");
    // User message, call and output. A fourth item would mean that the assistant's empty text had
    // been sent as a message of its own.
    ASSERT_EQ(input.size(), 3u);
    EXPECT_EQ(input[1], json::parse(R"({"type":"function_call","call_id":"call_7",
        "name":"search_notes","arguments":"{\"query\":\"milk\"}"})"));
    EXPECT_EQ(input[2], json::parse(R"({"type":"function_call_output","call_id":"call_7",
        "output":"note: buy milk"})"));
}

TEST(OpenAIReasoner, EveryUnhappyEndingIsAnErrorAfterTheDeltas)
{
    struct Case {
        const char *name;
        std::vector<json> ending;
        ReasoningError expected;
    };
    // The text is finished before the response goes wrong. The client must hold the final back, or
    // a cut answer would look complete.
    const json done = textEvent("response.output_text.done", "text", "Partial");
    // The reason decides the error: max_output_tokens has its own kind, while another reason is
    // quoted in a general provider error.
    auto incomplete = [](const char *reason) {
        return json{
            {"type", "response.incomplete"},
            {"response", {{"status", "incomplete"}, {"incomplete_details", {{"reason", reason}}}}}};
    };
    // The flat form, with code and message at the top level of the event.
    const json referenceError = {{"type", "error"},
                                 {"code", "server_error"},
                                 {"message", "Something broke"},
                                 {"param", nullptr},
                                 {"sequence_number", 3}};
    // The nested form, where the top level holds only the type and the details sit under "error".
    // Reading only the top level would lose the message.
    const json nestedError = {{"type", "error"},
                              {"sequence_number", 3},
                              {"error",
                               {{"type", "invalid_request_error"},
                                {"code", "context_length_exceeded"},
                                {"message", "Your input exceeds the context window of this model."},
                                {"param", "input"}}}};
    const json referenceRateLimit = {{"type", "error"},
                                     {"code", "rate_limit_exceeded"},
                                     {"message", "Rate limit reached for gpt-4.1-mini."}};
    // The nested type is "tokens", so the rate limit has to be recognised by the code.
    const json nestedRateLimit = {{"type", "error"},
                                  {"error",
                                   {{"type", "tokens"},
                                    {"code", "rate_limit_exceeded"},
                                    {"message", "Rate limit reached for gpt-4.1-mini."}}}};
    // A third place for the details: under "error" inside the response object.
    const json failed = {
        {"type", "response.failed"},
        {"response",
         {{"status", "failed"},
          {"error", {{"code", "server_error"}, {"message", "The model failed"}}}}}};
    const std::string tooLarge =
        "Request too large for gpt-4o in organization org-x on tokens per min (TPM): Limit 1, "
        "Requested 30. The input or output tokens must be reduced in order to run successfully.";
    const json failedRateLimit = {
        {"type", "response.failed"},
        {"response",
         {{"status", "failed"},
          {"error", {{"code", "rate_limit_exceeded"}, {"message", tooLarge}}}}}};
    const std::vector<Case> cases = {
        {"no completed event", {done}, test::cutShort()},
        {"cut by the output limit",
         {done, incomplete("max_output_tokens")},
         ReasoningError::outputLimit()},
        {"incomplete for another reason",
         {done, incomplete("content_filter")},
         ReasoningError::provider(0, "the answer is incomplete: content_filter")},
        {"error event, reference form",
         {referenceError},
         ReasoningError::provider(0, "Something broke")},
        {"error event, nested form",
         {nestedError},
         ReasoningError::provider(0, "Your input exceeds the context window of this model.")},
        {"rate limit, reference form",
         {referenceRateLimit},
         ReasoningError::rateLimited(std::nullopt, "Rate limit reached for gpt-4.1-mini.")},
        {"rate limit, nested form",
         {nestedRateLimit},
         ReasoningError::rateLimited(std::nullopt, "Rate limit reached for gpt-4.1-mini.")},
        {"failed response", {failed}, ReasoningError::provider(0, "The model failed")},
        {"failed response, rate limit",
         {failedRateLimit},
         ReasoningError::rateLimited(std::nullopt, tooLarge)},
    };
    for (const auto delivery : test::kDeliveries) {
        FakeResponsesServer fake;
        fake.setDelivery(delivery);
        for (const auto &c : cases) {
            // Every case starts with "Par" and "tial", so that the text already delivered can be
            // checked to survive the error.
            auto events =
                std::vector<json>{textEvent("response.output_text.delta", "delta", "Par"),
                                  textEvent("response.output_text.delta", "delta", "tial")};
            events.insert(events.end(), c.ending.begin(), c.ending.end());
            // In the cut-short case nothing has failed yet when the stream ends, so a further
            // delta would be read as ordinary text and break the expected "Partial".
            if (c.expected != test::cutShort()) {
                // Nothing after the failure is read.
                events.push_back(textEvent("response.output_text.delta", "delta", "never"));
            }
            fake.replyEvents(events);
            const auto drained =
                drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
            // Names the case and the delivery in a failure, since the check itself runs inside a
            // shared helper.
            SCOPED_TRACE(std::string(c.name) + ", " + test::describe(delivery));
            test::expectPartialTextThen(drained, c.expected);
        }
    }
}

TEST(OpenAIReasoner, AnEmptyFinishedTextStillGivesAFinal)
{
    FakeResponsesServer fake;
    // Finished but empty is different from never finished: the done event still yields a final,
    // with an empty message.
    fake.replyEvents({textEvent("response.output_text.done", "text", ""), completed(1, 0)});
    const auto drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
    ASSERT_FALSE(drained.error);
    // An assertion and not an expectation, because the next line reads the first event.
    ASSERT_EQ(drained.kinds(), (std::vector<Kind>{Kind::Final, Kind::Usage}));
    EXPECT_EQ(drained.events[0].asFinal()->message, "");
}

TEST(OpenAIReasoner, NonJsonPayloadIsADecodingErrorAndDoneIsIgnored)
{
    FakeResponsesServer fake;
    // An object without a type, text that is not JSON, and valid JSON that is not an object. All
    // three give the same decoding error.
    for (const std::string payload : {"{\"no_type\":1}", "not json", "[1,2]"}) {
        // The end marker, an empty data field and a comment line come first and must all be
        // skipped. If the marker ended the stream, the "ok" after it would be lost.
        fake.reply(
            test::sseResponse({"data: [DONE]\n\ndata:\n\n: comment\n",
                               sseEvent(textEvent("response.output_text.delta", "delta", "ok")),
                               sseEvent(textEvent("response.output_text.done", "text", "")),
                               "data: " + payload + "\n\n"}));
        const auto drained = drain(OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
        EXPECT_EQ(drained.text(), "ok");
        // The finished text waits for the end of the response, which never comes.
        ASSERT_EQ(drained.kinds(), (std::vector<Kind>{Kind::Delta})) << payload;
        ASSERT_TRUE(drained.error);
        EXPECT_EQ(*drained.error, ReasoningError::decoding("non-JSON SSE payload")) << payload;
        EXPECT_TRUE(
            drained.error->errorDescription().starts_with("Couldn't parse provider response: "));
    }
}

TEST(OpenAIReasoner, EmptyKeySendsNothingAndDeadServerIsANetworkError)
{
    FakeResponsesServer fake;
    // The endpoint is live and would record a request, so the count of zero shows that the empty
    // key is caught before sending.
    const auto unconfigured = drain(OpenAIReasoner("", fake.endpoint(), test::session()).stream(simpleRequest()));
    ASSERT_TRUE(unconfigured.error);
    EXPECT_EQ(*unconfigured.error, ReasoningError::notConfigured("openai"));
    EXPECT_EQ(fake.server().requestCount(), 0u);

    const auto refused =
        drain(OpenAIReasoner(kKey, test::deadAddress() + "/v1/responses", test::session()).stream(simpleRequest()));
    ASSERT_TRUE(refused.error);
    // Only the kind is compared, since the text of a refused connection depends on the system.
    EXPECT_EQ(refused.error->kind(), ReasoningError::Kind::Network);
}

TEST(OpenAIReasoner, AConsumerThatStopsClosesTheConnectionPromptly)
{
    FakeResponsesServer fake;
    auto reply =
        test::sseResponse({sseEvent(textEvent("response.output_text.delta", "delta", "Hi"))});
    // After the one chunk the server keeps the response open, so the client is still in the middle
    // of a stream when it is dropped.
    reply.stallAfterChunks = true;
    fake.reply(reply);

    // Held by pointer so that the moment of destruction can be chosen and timed. The temporary
    // reasoner is gone after this statement, so the stream must work without it.
    auto stream = std::make_unique<ReasoningEventStream>(
        OpenAIReasoner(kKey, fake.endpoint(), test::session()).stream(simpleRequest()));
    // Waits for the first delta, which proves that the connection is up and the response has begun
    // before it is abandoned.
    const auto first = stream->next();
    ASSERT_TRUE(first && first->asDelta());

    const auto before = std::chrono::steady_clock::now();
    stream.reset();
    // The server would stall on, so a destructor that waited for the response to end would miss
    // this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    // The server notices the closed connection in its own time, so its count is polled and not
    // read once.
    EXPECT_TRUE(test::eventually([&] { return fake.server().abandonedResponses() == 1; }));
}

} // namespace
} // namespace sayvelo
