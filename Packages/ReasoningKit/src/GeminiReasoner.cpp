// The Gemini client: URL, request body and chunk decoding.
#include "ReasoningKit/GeminiReasoner.hpp"

#include "ClientSupport.hpp"

#include <Core/Uuid.hpp>

#include <curl/curl.h>

#include <cctype>

namespace sayvelo {
namespace {

using reasoning::objectMember;
using reasoning::stringMember;

// Sends a chat request to Gemini and turns the streamed reply into `ReasoningStreamEvent`s.
// `GeminiReasoner::stream` builds the URL and the JSON body, opens the response and feeds each
// payload to a `ChunkDecoder`, whose events go to the sink. The decoder gathers text and finish
// flags across chunks, so each reply needs a fresh one. `checkNotCut` has to follow each decoded
// chunk and run once more when the body ends, before the final event goes out. All this runs
// inside `scrubbingSecrets`, so a `ReasoningError` leaves without the API key.
std::string percentEncodePath(std::string_view text)
{
    // The colon has to stay as it is for ":streamGenerateContent", and the slash so that it still
    // separates segments. A percent sign is not listed, so one in a model name becomes "%25".
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
    std::string encoded;
    for (const char c : text) {
        // Plain `char` may be signed; a negative value is not valid for `isalnum` and would index
        // outside `kHex` below.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || allowed.find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            encoded += '%';
            // High half first: a space, 0x20, becomes "%20", and a two-byte UTF-8 character
            // becomes two such groups.
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

nlohmann::json parsedObjectOrEmpty(const std::string &text)
{
    auto parsed = reasoning::parsePayload(text);
    // Stored arguments that are malformed, or are an array, are sent as an empty object.
    return parsed && parsed->is_object() ? std::move(*parsed) : nlohmann::json::object();
}

// Gemini rejects empty text parts and only accepts a function response after the model turn
// that called the function, so calls and results travel as functionCall and functionResponse
// parts; the results of one turn go back together in one user turn.
nlohmann::json contentsJson(const std::vector<ReasoningMessage> &messages)
{
    using Role = ReasoningMessage::Role;
    auto contents = nlohmann::json::array();
    bool lastIsResponses = false;
    for (const auto &message : messages) {
        // Left out because the system text travels in `systemInstruction`. The skip comes before
        // the flag is touched, so a system message between two tool results does not split their
        // turn.
        if (message.role == Role::System) {
            continue;
        }
        // A tool message without a name cannot form a functionResponse; it falls through and is
        // sent as plain user text.
        if (message.role == Role::Tool && message.toolName && !message.toolName->empty()) {
            nlohmann::json part = {
                {"functionResponse",
                 {{"name", *message.toolName}, {"response", {{"content", message.content}}}}}};
            // The first result of a run opens the user turn and later ones join it: two results in
            // a row give one turn with two parts.
            if (!lastIsResponses) {
                contents.push_back({{"role", "user"}, {"parts", nlohmann::json::array()}});
            }
            contents.back()["parts"].push_back(std::move(part));
            lastIsResponses = true;
            continue;
        }
        lastIsResponses = false;
        auto parts = nlohmann::json::array();
        if (!message.content.empty()) {
            parts.push_back({{"text", message.content}});
        }
        if (message.role == Role::Assistant) {
            for (const auto &call : message.toolCalls) {
                nlohmann::json part = {
                    {"functionCall",
                     {{"name", call.name}, {"args", parsedObjectOrEmpty(call.argumentsJSON)}}}};
                // The signature sits beside "functionCall" in the part, not inside it, the same
                // place `decodePart` reads it from.
                if (call.thoughtSignature) {
                    part["thoughtSignature"] = *call.thoughtSignature;
                }
                parts.push_back(std::move(part));
            }
        }
        if (parts.empty()) {
            continue;
        }
        contents.push_back(
            {{"role", message.role == Role::Assistant ? "model" : "user"}, {"parts", parts}});
    }
    return contents;
}

std::string jsonBody(const ReasoningRequest &request)
{
    nlohmann::json body = {{"contents", contentsJson(request.messages)}};
    if (request.system && !request.system->empty()) {
        // nlohmann reads a brace list as an object when each element is a pair starting with a
        // string, so the list is explicitly made an array.
        body["systemInstruction"] = {
            {"parts", nlohmann::json::array({{{"text", *request.system}}})}};
    }
    // Presence is tested, not value, so a temperature of 0 is still sent; with neither setting the
    // whole member is left out.
    if (request.temperature || request.maxTokens) {
        auto &config = body["generationConfig"] = nlohmann::json::object();
        if (request.temperature) {
            config["temperature"] = *request.temperature;
        }
        if (request.maxTokens) {
            config["maxOutputTokens"] = *request.maxTokens;
        }
    }
    if (!request.tools.empty()) {
        auto declarations = nlohmann::json::array();
        for (const auto &tool : request.tools) {
            declarations.push_back({{"name", tool.name},
                                    {"description", tool.description},
                                    {"parameters", reasoning::parseSchema(tool.parametersJSON)}});
        }
        body["tools"] = nlohmann::json::array({{{"functionDeclarations", declarations}}});
    }
    // Broken UTF-8 in any message, tool or system text shows up here as `badRequest`, before a
    // connection is opened.
    return reasoning::serialiseBody(body);
}

std::string makeCallID()
{
    // `decodePart` reads no identifier from the reply, so one is made up; the random part tells
    // apart two calls of the same function.
    return "gemini-call-" + Uuid::random().uppercaseString().substr(0, 8);
}

// The state of one reply: its text so far and how its candidate finished. Every finished
// reply names a finishReason (or, for a refused prompt, a blockReason) in its last chunk.
class ChunkDecoder {
public:
    /// The events of one chunk. Throws `decoding` for a payload that is not a JSON object and
    /// `provider` for an error object.
    std::vector<ReasoningStreamEvent> decode(std::string_view payload)
    {
        std::vector<ReasoningStreamEvent> events;
        const auto parsed = reasoning::parseEventObject(payload, "non-JSON Gemini SSE payload");
        if (!parsed) {
            return events;
        }
        const auto &chunk = *parsed;
        // The status was already 2xx when the stream began, so a later failure can only arrive as
        // a chunk. Without an integral "code" the error carries status 0.
        if (const auto *error = objectMember(chunk, "error")) {
            const auto *message = stringMember(*error, "message");
            throw ReasoningError::provider(reasoning::integerOrZero(*error, "code"),
                                           message ? *message : std::string("stream error"));
        }
        if (const auto *feedback = objectMember(chunk, "promptFeedback");
            feedback && stringMember(*feedback, "blockReason")) {
            // A refused prompt may bring no candidate, and without this the end of the body would
            // be reported as a broken connection.
            m_finished = true;
        }
        const auto candidates = chunk.find("candidates");
        if (candidates != chunk.end() && candidates->is_array() && !candidates->empty()) {
            const auto &candidate = candidates->front();
            if (const auto *reason = stringMember(candidate, "finishReason")) {
                m_finished = true;
                // Only noted here, not thrown, so the text and usage in this same chunk still
                // reach the sink before `checkNotCut` raises the error.
                m_cutByLimit = *reason == "MAX_TOKENS";
            }
            const auto *content = objectMember(candidate, "content");
            // `chunk.end()` merely gives both branches one type. The test of `content` must come
            // first below, because nlohmann throws when iterators of different values are
            // compared.
            const auto parts = content ? content->find("parts") : chunk.end();
            if (content && parts != content->end() && parts->is_array()) {
                for (const auto &part : *parts) {
                    decodePart(part, events);
                }
            }
        }
        if (const auto *usage = objectMember(chunk, "usageMetadata")) {
            events.push_back(ReasoningStreamEvent::usage(
                {reasoning::integerOrZero(*usage, "promptTokenCount"),
                 reasoning::integerOrZero(*usage, "candidatesTokenCount")}));
        }
        return events;
    }

    /// Throws when the reply so far cannot be a complete answer: `outputLimit` once a chunk
    /// said the token limit cut it; at the end of the body, a network error when no chunk
    /// finished it.
    void checkNotCut(bool bodyEnded) const
    {
        // Goes first because a reply cut by the limit also counts as finished. While the body is
        // still open, a missing finish reason proves nothing and is let pass.
        if (m_cutByLimit) {
            throw ReasoningError::outputLimit();
        }
        if (bodyEnded && !m_finished) {
            throw reasoning::streamCutShort();
        }
    }

    const std::string &text() const { return m_accumulated; }

private:
    void decodePart(const nlohmann::json &part, std::vector<ReasoningStreamEvent> &events)
    {
        // Text and call are tested separately, so a part holding both yields the delta first and
        // then the tool call.
        if (const auto *text = stringMember(part, "text"); text && !text->empty()) {
            m_accumulated += *text;
            events.push_back(ReasoningStreamEvent::delta(*text));
        }
        const auto *call = objectMember(part, "functionCall");
        const auto *name = call ? stringMember(*call, "name") : nullptr;
        if (!name) {
            return;
        }
        // A call without usable "args" still hands on valid JSON text.
        std::string arguments = "{}";
        if (const auto args = call->find("args");
            args != call->end() && (args->is_object() || args->is_array())) {
            arguments = args->dump();
        }
        ReasoningStreamEvent::ToolCall toolCall{makeCallID(), *name, std::move(arguments)};
        if (const auto *signature = stringMember(part, "thoughtSignature")) {
            toolCall.thoughtSignature = *signature;
        }
        events.push_back(ReasoningStreamEvent::toolCall(std::move(toolCall)));
    }

    std::string m_accumulated;
    // Once set it stays set, so chunks after the finishing one, such as a usage report, do not
    // undo it.
    bool m_finished = false;
    bool m_cutByLimit = false;
};

} // namespace

GeminiReasoner::GeminiReasoner(std::string apiKey, std::string baseURL,
                               std::shared_ptr<HttpSession> session)
    : m_apiKey(std::move(apiKey)), m_baseURL(std::move(baseURL)), m_session(std::move(session))
{
}

std::string GeminiReasoner::streamURL(const std::string &model) const
{
    const ReasoningError failure = ReasoningError::badRequest("couldn't build Gemini URL");
    // The deleter frees the handle on each throw below as well as on return.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, m_baseURL.c_str(), 0) != CURLUE_OK) {
        throw failure;
    }
    char *rawPath = nullptr;
    if (curl_url_get(url.get(), CURLUPART_PATH, &rawPath, 0) != CURLUE_OK) {
        throw failure;
    }
    std::string path(rawPath);
    curl_free(rawPath);
    // A base path of "/v1beta" gains a slash and ends as "/v1beta/models/m:streamGenerateContent"
    // for a model "m".
    if (!path.ends_with('/')) {
        path += '/';
    }
    path += percentEncodePath("models/" + model + ":streamGenerateContent");
    char *full = nullptr;
    // The path is already encoded, and with flags 0 curl does not encode it again. Setting the
    // query replaces one in the base URL, and the null fragment removes any fragment.
    if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_QUERY, "alt=sse", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) {
        throw failure;
    }
    std::string result(full);
    curl_free(full);
    return result;
}

ReasoningEventStream GeminiReasoner::stream(ReasoningRequest request) const
{
    // The task holds its own copy of the reasoner, and with it a share of the session, so it does
    // not depend on `*this` staying alive.
    return ReasoningEventStream::start([self = *this, request = std::move(request)](
                                           ReasoningEventSink &sink, std::stop_token stop) {
        reasoning::scrubbingSecrets(self.m_apiKey, [&] {
            // Checked before anything is built or opened, so no request goes out without a key.
            if (self.m_apiKey.empty()) {
                throw ReasoningError::notConfigured("gemini");
            }
            const auto http =
                reasoning::jsonPost(self.streamURL(request.model),
                                    {{"x-goog-api-key", self.m_apiKey}}, jsonBody(request));
            // With the header ignored, the delay of a 429 can come only from the RetryInfo detail
            // in the body.
            const auto response = reasoning::openChecked(*self.m_session, http, stop,
                                                         reasoning::RetryAfterHeader::Ignored);
            ChunkDecoder decoder;
            reasoning::forEachPayload(*response, [&](const std::string &payload) {
                for (auto &event : decoder.decode(payload)) {
                    sink.yield(std::move(event));
                }
                // Runs after the chunk's events were passed on, so the listener keeps the partial
                // text even when this throws.
                decoder.checkNotCut(false);
            });
            decoder.checkNotCut(true);
            // A reply of tool calls alone has no text and so ends without a final event.
            if (!decoder.text().empty()) {
                sink.yield(ReasoningStreamEvent::final(decoder.text()));
            }
        });
    });
}

} // namespace sayvelo
