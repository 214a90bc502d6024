// The Gemini client against a local server that speaks streamGenerateContent with alt=sse.
#include "ReasoningKit/GeminiReasoner.hpp"

#include "ProviderTestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace sayvelo {
namespace {

using nlohmann::json;
using test::drain;
using test::ScriptedResponse;
using Kind = ReasoningStreamEvent::Kind;

// client() uses this key unless a test passes another, and refusal() answers 403 to a request that
// carries a different one. A 429 message in MapsStatusesWithTheProviderMessage spells the same
// text out to check redaction, so both have to change together.
constexpr const char *kKey = "gk-test";

// Wraps the message in Google's error object with status 400. ASecondToolHopIsAccepted sees such
// an answer as ReasoningError::Kind::BadRequest.
ScriptedResponse invalid(const std::string &message)
{
    return test::jsonError(
        400, {{"error", {{"code", 400}, {"message", message}, {"status", "INVALID_ARGUMENT"}}}});
}

// What the API refuses: empty text, unknown roles, function responses that do not answer the
// function calls of the model turn right before them, one for one, and (on Gemini 3 models) a
// model turn whose first function call comes back without its thought signature.
std::optional<std::string> rejection(const std::string &model, const json &body)
{
    // Number of function calls in the content just before the current one. It starts at 0, so a
    // conversation that opens with a function response is refused: 1 response against 0 calls.
    std::size_t previousCalls = 0;
    // at() throws on a missing key, so a body without contents, role or parts ends in a json
    // exception and not in one of the messages below.
    for (const auto &content : body.at("contents")) {
        const auto role = content.at("role").get<std::string>();
        if (role != "user" && role != "model") {
            return "Please use a valid role: user, model.";
        }
        if (content.at("parts").empty()) {
            return "contents.parts must not be empty.";
        }
        std::size_t calls = 0;
        std::size_t responses = 0;
        for (const auto &part : content.at("parts")) {
            // calls is raised only after this check, so calls == 0 holds up to and including the
            // first function call of a content. Two parallel calls pass when the first is signed
            // and the second is not; for a model such as gemini-2.5-pro no signature is asked for.
            if (model.starts_with("gemini-3") && calls == 0 && part.contains("functionCall") &&
                !part.contains("thoughtSignature")) {
                return "Function call is missing a thought_signature in functionCall parts.";
            }
            if (part.contains("text") && part.at("text").get<std::string>().empty()) {
                return "Unable to submit request because it has an empty text parameter.";
            }
            // contains() gives a bool, which adds 0 or 1.
            calls += part.contains("functionCall");
            responses += part.contains("functionResponse");
        }
        // Compares counts: after a model turn with 2 calls, a content with 1 response is refused
        // and one with 2 passes. A content without responses skips the comparison, so plain text
        // may follow a turn with calls.
        if (responses > 0 && responses != previousCalls) {
            return "Please ensure that the number of function response parts is equal to the "
                   "number of function call parts of the function call turn.";
        }
        // Set for every content, whatever its role. A content that holds only responses sets it
        // back to 0, so results split over two contents are refused: the client has to send them
        // together.
        previousCalls = calls;
    }
    return std::nullopt;
}

// Gemini ends its event lines with CRLF.
std::string chunk(const json &data)
{
    // The second CRLF is the blank line that closes the event. dump() without an indent writes one
    // line and escapes newlines inside strings, so a single data field holds the whole payload.
    return "data: " + data.dump() + "\r\n\r\n";
}

// The last chunk of a reply names why the candidate finished.
json finished(json chunk, const std::string &reason = "STOP")
{
    // The chunk is taken by value, so the caller's copy keeps its missing finishReason. Inside
    // this function the parameter hides the chunk() function above.
    chunk["candidates"][0]["finishReason"] = reason;
    return chunk;
}

// Builds a chunk with one candidate and no finishReason; finished() adds that. Without usage the
// usageMetadata key is left out, and the client then reports no Usage event, as
// CallsOnlyReplyHasNoFinal shows.
json candidateChunk(const json &parts, std::optional<json> usage = std::nullopt)
{
    // nlohmann::json turns a braced list of pairs that start with a string into an object, so
    // json::array() spells out where a list is meant.
    json data = {{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", parts}}},
                                              {"index", 0}}})}};
    if (usage) {
        data["usageMetadata"] = *usage;
    }
    return data;
}

// Handed to FakeProvider to judge each request: first the key, then the body. nullopt means there
// is nothing to refuse.
std::optional<ScriptedResponse> refusal(const test::RecordedRequest &request)
{
    // A request without the header compares unequal as well and gets the 403.
    if (request.header("x-goog-api-key") != kKey) {
        return test::jsonError(403,
                               {{"error", {{"code", 403}, {"message", "API key not valid."}}}});
    }
    const std::string prefix = "/v1beta/models/";
    // Cuts the model name out of the path. For
    // "/v1beta/models/gemini-3-flash-preview:streamGenerateContent" the prefix is 15 characters
    // long and the colon is at 37, which leaves the 22 characters of the name. substr throws if
    // the path is shorter than the prefix.
    const auto model = request.path.substr(prefix.size(), request.path.find(':') - prefix.size());
    if (auto reason = rejection(model, json::parse(request.body))) {
        return invalid(*reason);
    }
    return std::nullopt;
}

// googletest builds a new fixture for each test, so recorded requests count from 0 in each. A test
// queues its replies first, then drains a stream, then looks at the events and at what the server
// recorded.
class GeminiReasonerTest : public ::testing::Test {
protected:
    void reply(ScriptedResponse response) { fake.reply(std::move(response)); }
    // Queues one streamed reply, with one SSE event for each element. A test with several requests
    // calls this once for each of them, in the order they will be sent.
    void replyChunks(const std::vector<json> &chunks)
    {
        std::vector<std::string> texts;
        for (const auto &data : chunks) {
            texts.push_back(chunk(data));
        }
        fake.replyChunks(std::move(texts));
    }
    // An empty base stands for the local server. The tests that pass a base only build URLs with
    // it and send nothing.
    GeminiReasoner client(std::string key = kKey, std::string base = {}) const
    {
        return GeminiReasoner(std::move(key), base.empty() ? fake.baseUrl() + "/v1beta" : base,
                              test::session());
    }

    // Has to stay above server: members are initialised in the order they are declared, and the
    // reference below is bound by calling into this object.
    test::FakeProvider fake{refusal};
    test::TestHttpServer &server = fake.server();
};

// Fills ReasoningRequest by position, so the values must follow the order of its fields. Tests set
// system, tools, temperature and maxTokens afterwards. The default model name starts with
// "gemini-3", which turns on the signature check in rejection().
ReasoningRequest request(std::vector<ReasoningMessage> messages,
                         std::string model = "gemini-3-flash-preview")
{
    return {std::move(model), std::move(messages), std::nullopt, {},
            std::nullopt,     std::nullopt,        false};
}

// Covers the URL alone, without a request.
TEST_F(GeminiReasonerTest, BuildsTheStreamingURL)
{
    struct Case {
        std::string base;
        std::string model;
        std::string url;
    };
    // The second base has a trailing slash, a query and a fragment. All three have to go, or the
    // URL would get a double slash and carry the key from the query. In the third case the space
    // in the model name becomes %20.
    const std::vector<Case> cases = {
        {"https://generativelanguage.googleapis.com/v1beta", "gemini-3-flash-preview",
         "https://generativelanguage.googleapis.com/v1beta/models/"
         "gemini-3-flash-preview:streamGenerateContent?alt=sse"},
        {"https://example.com/v1beta/?key=leaked#frag", "gemini-2.5-pro",
         "https://example.com/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse"},
        {"https://example.com/v1beta", "tuned model",
         "https://example.com/v1beta/models/tuned%20model:streamGenerateContent?alt=sse"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(client(kKey, c.base).streamURL(c.model), c.url);
    }
    // The whole expression is under test, so the error may come from building the client or from
    // streamURL(). The cast to void marks the result as unused on purpose.
    EXPECT_THROW((void)client(kKey, "not a url").streamURL("m"), ReasoningError);
}

// The key is looked for in two places: it has to be in x-goog-api-key, and the query has to be
// exactly alt=sse.
TEST_F(GeminiReasonerTest, SendsTheKeyOnlyInItsHeader)
{
    replyChunks({finished(candidateChunk(json::array({{{"text", "ok"}}})))});
    const auto drained = drain(client().stream(request({ReasoningMessage::user("hi")})));
    // The text after << is evaluated only when the assertion fails, which is when error holds a
    // value, so the arrow does not touch an empty optional.
    ASSERT_FALSE(drained.error) << drained.error->errorDescription();
    const auto recorded = server.requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/v1beta/models/gemini-3-flash-preview:streamGenerateContent");
    // Compares the full list of parameters, so an extra one such as key=... fails the test too.
    EXPECT_EQ(recorded.query, (std::vector<std::pair<std::string, std::string>>{{"alt", "sse"}}));
    EXPECT_EQ(recorded.header("x-goog-api-key"), kKey);
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
}

// Sends the same conversation with three sets of limits and compares the JSON the server received.
// Only generationConfig may differ between the passes.
TEST_F(GeminiReasonerTest, SendsTheDocumentedBody)
{
    struct Case {
        std::optional<double> temperature;
        std::optional<std::int64_t> maxTokens;
        std::optional<json> generationConfig;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, 300, json{{"maxOutputTokens", 300}}},
        {0.2, 300, json{{"temperature", 0.2}, {"maxOutputTokens", 300}}},
    };
    // Each pass sends exactly one request, so i picks both the case and the recorded body.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        replyChunks({finished(candidateChunk(json::array({{{"text", "ok"}}})))});
        // The system message in the list must not reach the body: neither contents nor
        // systemInstruction below has the word "hidden". The tool message has no call id and no
        // function name, so it goes out as ordinary user text and not as a functionResponse.
        auto req = request(
            {ReasoningMessage::system("hidden"),
             ReasoningMessage::user("hi"),
             ReasoningMessage::assistant("hello"),
             {ReasoningMessage::Role::Tool, "plain result", std::nullopt, std::nullopt, {}}});
        req.system = "Be brief.";
        req.temperature = cases[i].temperature;
        req.maxTokens = cases[i].maxTokens;
        // "{" is not valid JSON. The tool is still declared, with an empty object as its
        // parameters.
        req.tools = {{"search_notes", "Search", R"({"type":"object"})"}, {"broken", "Bad", "{"}};
        ASSERT_FALSE(drain(client().stream(req)).error);
        const auto body = test::requestBody(server, i);
        EXPECT_EQ(body.at("contents"), json::parse(R"([
            {"role":"user","parts":[{"text":"hi"}]},
            {"role":"model","parts":[{"text":"hello"}]},
            {"role":"user","parts":[{"text":"plain result"}]}])"));
        EXPECT_EQ(body.at("systemInstruction"), json::parse(R"({"parts":[{"text":"Be brief."}]})"));
        // With neither limit set the key has to be absent altogether; an empty object would fail
        // here.
        EXPECT_EQ(body.contains("generationConfig"), cases[i].generationConfig.has_value());
        if (cases[i].generationConfig) {
            EXPECT_EQ(body.at("generationConfig"), *cases[i].generationConfig);
        }
        EXPECT_EQ(body.at("tools"), json::parse(R"([{"functionDeclarations":[
            {"name":"search_notes","description":"Search","parameters":{"type":"object"}},
            {"name":"broken","description":"Bad","parameters":{}}]}])"));
    }
}

// Plays the same three chunks under every delivery in kDeliveries. The events must not depend on
// how the bytes arrive.
TEST_F(GeminiReasonerTest, DecodesTextFunctionCallsAndUsage)
{
    for (const auto delivery : test::kDeliveries) {
        fake.setDelivery(delivery);
        const json usage = {{"promptTokenCount", 10}, {"candidatesTokenCount", 4}};
        json twoCandidates = candidateChunk(
            json::array(
                {{{"text", "Looking"}},
                 {{"functionCall", {{"name", "search_notes"}, {"args", {{"query", "milk"}}}}}}}),
            usage);
        // A second candidate in the same chunk. Its text must not show up in the deltas or in the
        // final message.
        twoCandidates["candidates"].push_back(
            {{"content", {{"parts", json::array({{{"text", "other candidate"}}})}}}});
        replyChunks(
            {twoCandidates,
             candidateChunk(json::array({{{"text", ""}},
                                         {{"functionCall", {{"name", "list_transcriptions"}}}},
                                         {{"functionCall", {{"args", json::object()}}}}}),
                            usage),
             finished(candidateChunk(json::array({{{"text", " up."}}}), usage))});
        const auto drained = drain(client().stream(request({ReasoningMessage::user("milk?")})));
        ASSERT_FALSE(drained.error) << drained.error->errorDescription();
        // The first chunk gives Delta, ToolCall and Usage. In the second the empty text and the
        // call without a name give nothing, which leaves ToolCall and Usage. The third gives Delta
        // and Usage, and Final closes the reply.
        EXPECT_EQ(drained.kinds(),
                  (std::vector<Kind>{Kind::Delta, Kind::ToolCall, Kind::Usage, Kind::ToolCall,
                                     Kind::Usage, Kind::Delta, Kind::Usage, Kind::Final}))
            << test::describe(delivery);
        EXPECT_EQ(drained.text(), "Looking up.");
        // Final repeats the joined text of the deltas, "Looking" + " up.". Its toolCalls stay
        // empty because each call already went out as an event of its own.
        EXPECT_EQ(drained.events.back().asFinal()->message, "Looking up.");
        EXPECT_TRUE(drained.events.back().asFinal()->toolCalls.empty());
        const auto calls = drained.toolCalls();
        EXPECT_EQ(calls[0].name, "search_notes");
        EXPECT_EQ(calls[0].argumentsJSON, R"({"query":"milk"})");
        // list_transcriptions came without args, and the client fills in an empty object.
        EXPECT_EQ(calls[1].argumentsJSON, "{}");
        // The chunks hold no call ids, so the client makes them up: a fixed prefix and eight
        // upper-case hex digits. Only the shape can be matched, and the two calls must not share
        // an id.
        const std::regex id("gemini-call-[0-9A-F]{8}");
        EXPECT_TRUE(std::regex_match(calls[0].id, id)) << calls[0].id;
        EXPECT_TRUE(std::regex_match(calls[1].id, id)) << calls[1].id;
        EXPECT_NE(calls[0].id, calls[1].id);
        // Position 2 is the first Usage in the order checked above. promptTokenCount comes first
        // in the struct, candidatesTokenCount second.
        EXPECT_EQ(*drained.events[2].asUsage(), (ReasoningStreamEvent::Usage{10, 4}));
    }
}

// Final belongs to a reply with text. A reply made of calls alone ends after the last ToolCall,
// without an error, because the chunk has a finishReason.
TEST_F(GeminiReasonerTest, CallsOnlyReplyHasNoFinal)
{
    replyChunks({finished(
        candidateChunk(json::array({{{"functionCall", {{"name", "list_transcriptions"}}}}})))});
    const auto drained = drain(client().stream(request({ReasoningMessage::user("list")})));
    ASSERT_FALSE(drained.error);
    EXPECT_EQ(drained.kinds(), std::vector<Kind>{Kind::ToolCall});
}

// This chunk has neither candidates nor a finishReason. Other streams without a finishReason end
// in test::cutShort(), but promptFeedback with a blockReason counts as a proper ending. The usage
// is still reported.
TEST_F(GeminiReasonerTest, ARefusedPromptEndsWithoutText)
{
    replyChunks({{{"promptFeedback", {{"blockReason", "SAFETY"}}},
                  {"usageMetadata", {{"promptTokenCount", 7}, {"totalTokenCount", 7}}}}});
    const auto drained = drain(client().stream(request({ReasoningMessage::user("x")})));
    ASSERT_FALSE(drained.error) << drained.error->errorDescription();
    EXPECT_EQ(drained.kinds(), std::vector<Kind>{Kind::Usage});
}

// In each case "Par" and "tial" arrive before the stream goes wrong, so the text has to be handed
// over first and the error after it.
TEST_F(GeminiReasonerTest, EveryUnhappyEndingIsAnErrorAfterTheDeltas)
{
    struct Case {
        const char *name;
        std::vector<json> chunks;
        ReasoningError expected;
    };
    // Leaves out finishReason, so a stream made only of these chunks counts as cut short.
    const auto part = [](const char *text) {
        return candidateChunk(json::array({{{"text", text}}}));
    };
    // In the second case a chunk follows the one with MAX_TOKENS, and its text must not come
    // through. In the third the error arrives as an event inside the stream, so the 503 is read
    // from its JSON.
    const std::vector<Case> cases = {
        {"no finishReason", {part("Par"), part("tial")}, test::cutShort()},
        {"cut by the output limit",
         {part("Par"), finished(part("tial"), "MAX_TOKENS"), finished(part("never"))},
         ReasoningError::outputLimit()},
        {"error chunk",
         {part("Par"),
          part("tial"),
          {{"error",
            {{"code", 503}, {"message", "The model is overloaded."}, {"status", "UNAVAILABLE"}}}}},
         ReasoningError::provider(503, "The model is overloaded.")},
    };
    for (const auto delivery : test::kDeliveries) {
        fake.setDelivery(delivery);
        for (const auto &c : cases) {
            replyChunks(c.chunks);
            const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
            // Adds the case and the delivery to failures reported from inside the helper, until
            // the end of this pass.
            SCOPED_TRACE(std::string(c.name) + ", " + test::describe(delivery));
            test::expectPartialTextThen(drained, c.expected);
        }
    }
}

TEST_F(GeminiReasonerTest, ASecondToolHopIsAccepted)
{
    // Gemini 3 signs the first function call of a turn and wants the signature back with it.
    replyChunks({finished(candidateChunk(
        json::array({{{"functionCall", {{"name", "search_notes"}, {"args", {{"query", "milk"}}}}},
                      {"thoughtSignature", "c2lnbmVkLTE="}},
                     {{"functionCall", {{"name", "list_transcriptions"}}}}})))});
    // Two replies are queued for three requests. The last one is turned down by refusal() and
    // needs none.
    replyChunks({finished(candidateChunk(json::array({{{"text", "Buy milk."}}})))});
    auto req = request({ReasoningMessage::user("milk?")});
    const auto first = drain(client().stream(req));
    // Has to be an ASSERT, because the lines below index both calls.
    ASSERT_EQ(first.toolCalls().size(), 2u);
    // The signature stays with the call it arrived on, and the call without one reports nullopt
    // instead of an empty string.
    EXPECT_EQ(first.toolCalls()[0].thoughtSignature, "c2lnbmVkLTE=");
    EXPECT_EQ(first.toolCalls()[1].thoughtSignature, std::nullopt);

    auto assistant = ReasoningMessage::assistant("");
    // The calls go back as they were received. Copying the whole list is what carries the
    // signature into the next request.
    assistant.toolCalls = first.toolCalls();
    req.messages.push_back(assistant);
    // One result for each call. rejection() compares the counts, so leaving one out would give 1
    // response against 2 calls and a 400.
    for (const auto &call : first.toolCalls()) {
        req.messages.push_back(
            {ReasoningMessage::Role::Tool, "result of " + call.name, call.id, call.name, {}});
    }
    const auto second = drain(client().stream(req));
    ASSERT_FALSE(second.error) << second.error->errorDescription();
    EXPECT_EQ(second.text(), "Buy milk.");

    // Without the signature the same hop is refused.
    req.messages[1].toolCalls[0].thoughtSignature.reset();
    // Message 0 is the user's question, 1 the assistant turn with the calls, 2 and 3 the results.
    // Only the signature of the first call has been removed since the accepted request.
    const auto unsigned_ = drain(client().stream(req));
    ASSERT_TRUE(unsigned_.error);
    EXPECT_EQ(unsigned_.error->kind(), ReasoningError::Kind::BadRequest);
    // Index 1 is the accepted second request. Its 4 messages become 3 contents, because both tool
    // results share one user content.
    const auto contents = test::requestBody(server, 1).at("contents");
    ASSERT_EQ(contents.size(), 3u);
    // The signature sits next to functionCall in the part, not inside it. The arguments kept as
    // the text "{}" go out as a JSON object.
    EXPECT_EQ(contents[1], json::parse(R"({"role":"model","parts":[
        {"functionCall":{"name":"search_notes","args":{"query":"milk"}},
         "thoughtSignature":"c2lnbmVkLTE="},
        {"functionCall":{"name":"list_transcriptions","args":{}}}]})"));
    // A result is tied to its call by function name here, not by id, and its text is wrapped in an
    // object under "content".
    EXPECT_EQ(contents[2], json::parse(R"({"role":"user","parts":[
        {"functionResponse":{"name":"search_notes","response":{"content":"result of search_notes"}}},
        {"functionResponse":{"name":"list_transcriptions",
                             "response":{"content":"result of list_transcriptions"}}}]})"));
}

TEST_F(GeminiReasonerTest, BadPayloadsEndTheStream)
{
    // The second payload is valid JSON but an array. The client wants an object at the top and
    // reports both payloads with the same error.
    for (const std::string payload : {"not json", "[{\"candidates\":[]}]"}) {
        reply(
            test::sseResponse({"data: [DONE]\r\n\r\ndata:\r\n\r\ndata: " + payload + "\r\n\r\n"}));
        const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
        ASSERT_TRUE(drained.error);
        EXPECT_EQ(*drained.error, ReasoningError::decoding("non-JSON Gemini SSE payload"))
            << payload;
    }
}

TEST_F(GeminiReasonerTest, MapsStatusesWithTheProviderMessage)
{
    auto apiError = [](int code, const char *status, const char *message,
                       json details = json::array()) {
        return json{{"error",
                     {{"code", code},
                      {"message", message},
                      {"status", status},
                      {"details", std::move(details)}}}};
    };
    // This reason in the details turns a 400 into an auth error. The later 400 case without it
    // maps to badRequest.
    const json keyInvalid =
        json::array({{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                      {"reason", "API_KEY_INVALID"},
                      {"domain", "googleapis.com"},
                      {"metadata", {{"service", "generativelanguage.googleapis.com"}}}}});
    // The delay is in the second entry, so the client cannot rely on the position. "37s" becomes
    // 37.0 seconds.
    const json retryInfo = json::array(
        {{{"@type", "type.googleapis.com/google.rpc.QuotaFailure"}, {"violations", json::array()}},
         {{"@type", "type.googleapis.com/google.rpc.RetryInfo"}, {"retryDelay", "37s"}}});
    // Gemini's answer when a per-minute quota of the free tier is used up.
    constexpr const char *kQuotaExceeded =
        "You exceeded your current quota, please check your plan and billing details. Quota "
        "exceeded for metric: generativelanguage.googleapis.com/generate_content_free_tier_"
        "input_token_count, limit: 250000, model: gemini-2.5-flash. Please retry in 37s.";
    struct Case {
        int status;
        json body;
        ReasoningError expected;
    };
    // Two more rules show in the expected values: a 429 without RetryInfo has no delay, and the
    // client's own key is replaced by [redacted] when the provider repeats it.
    const std::vector<Case> cases = {
        {400,
         apiError(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key.",
                  keyInvalid),
         ReasoningError::auth("API key not valid. Please pass a valid API key.")},
        {403, apiError(403, "PERMISSION_DENIED", "Method doesn't allow unregistered callers."),
         ReasoningError::auth("Method doesn't allow unregistered callers.")},
        // The delay comes from the body; the Retry-After header is not read.
        {429, apiError(429, "RESOURCE_EXHAUSTED", kQuotaExceeded, retryInfo),
         ReasoningError::rateLimited(37.0, kQuotaExceeded)},
        {429,
         apiError(429, "RESOURCE_EXHAUSTED", "Resource has been exhausted (e.g. check quota)."),
         ReasoningError::rateLimited(std::nullopt,
                                     "Resource has been exhausted (e.g. check quota).")},
        {429, apiError(429, "RESOURCE_EXHAUSTED", "Quota exceeded for key gk-test."),
         ReasoningError::rateLimited(std::nullopt, "Quota exceeded for key [redacted].")},
        {400, apiError(400, "INVALID_ARGUMENT", "Invalid JSON payload received."),
         ReasoningError::badRequest("Invalid JSON payload received.")},
        {503, apiError(503, "UNAVAILABLE", "The model is overloaded. Please try again later."),
         ReasoningError::provider(503, "The model is overloaded. Please try again later.")},
        {500, nullptr, ReasoningError::provider(500, "HTTP 500")},
    };
    for (const auto &c : cases) {
        ScriptedResponse response;
        response.status = c.status;
        // A null json would be dumped as the text "null". It stands for an empty body here, for
        // which the client falls back to "HTTP 500".
        response.body = c.body.is_null() ? "" : c.body.dump();
        // Sent with every case. 30 differs from the 37 in the body, so a mix-up of the two would
        // show.
        response.headers = {{"Retry-After", "30"}};
        reply(response);
        const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
        ASSERT_TRUE(drained.error);
        EXPECT_EQ(*drained.error, c.expected);
    }
}

// Arguments nested 100,000 deep would exhaust the stack when written back out as text.
TEST_F(GeminiReasonerTest, DeeplyNestedArgumentsAreRefusedWithoutCrashing)
{
    const std::size_t depth = 100000;
    // 100,000 opening brackets followed by as many closing ones. The event is put together as text
    // because json::dump() would itself recurse once per level.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    reply(test::sseResponse(
        {"data: {\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[{\"functionCall\":"
         "{\"name\":\"search_notes\",\"args\":" +
         deep + "}}]},\"finishReason\":\"STOP\"}]}\r\n\r\n"}));
    const auto drained = drain(client().stream(request({ReasoningMessage::user("a")})));
    // The chunk is refused as a whole, so neither the call nor the STOP next to it gives an event.
    EXPECT_TRUE(drained.events.empty());
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, ReasoningError::decoding("non-JSON Gemini SSE payload"));

    // Arguments that reach the next hop some other way are sent as an empty object.
    replyChunks({finished(candidateChunk(json::array({{{"text", "ok"}}})))});
    auto assistant = ReasoningMessage::assistant("");
    // Placed straight in the message, the nested text bypasses the stream decoder. The signature
    // is needed because rejection() wants one on the first call for this model.
    assistant.toolCalls = {{"gemini-call-1", "search_notes", deep, std::string("c2ln")}};
    const auto hop = drain(client().stream(
        request({ReasoningMessage::user("a"),
                 assistant,
                 {ReasoningMessage::Role::Tool, "none", "gemini-call-1", "search_notes", {}}})));
    ASSERT_FALSE(hop.error) << hop.error->errorDescription();
    // Request 1 is the second one of this test, and contents[1] is the assistant turn.
    EXPECT_EQ(test::requestBody(server, 1).at("contents")[1]["parts"][0]["functionCall"]["args"],
              json::object());
}

// No reply is queued: the missing key has to be noticed before a connection is made, which the
// request count of 0 confirms.
TEST_F(GeminiReasonerTest, EmptyKeySendsNothing)
{
    const auto drained = drain(client("").stream(request({ReasoningMessage::user("a")})));
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, ReasoningError::notConfigured("gemini"));
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace
} // namespace sayvelo
