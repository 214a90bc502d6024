// The chat-completions client: request body and tool-call fragments merged by index.
#include "ReasoningKit/LlamaServerReasoner.hpp"

#include "ClientSupport.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace sayvelo {
namespace {

using reasoning::objectMember;
using reasoning::stringMember;

// Servers only accept a tool result that names its call, after the assistant message that
// made the call; so results carry "tool_call_id" and assistant messages their "tool_calls".
nlohmann::json messageJson(const ReasoningMessage &message)
{
    using Role = ReasoningMessage::Role;
    // The content goes in even when it is empty, so an assistant message that only made calls
    // still carries "content": "".
    nlohmann::json json = {{"role", rawValue(message.role)}, {"content", message.content}};
    if (message.role == Role::Tool && message.toolCallID && !message.toolCallID->empty()) {
        json["tool_call_id"] = *message.toolCallID;
    }
    if (message.role == Role::Assistant && !message.toolCalls.empty()) {
        // The array is stored first and then bound by reference, so each push lands in the message
        // itself and not in a copy.
        auto &calls = json["tool_calls"] = nlohmann::json::array();
        for (const auto &call : message.toolCalls) {
            // The arguments stay JSON text inside a string, the form in which this API sends them;
            // nesting them as an object would change the request's shape.
            calls.push_back(
                {{"id", call.id},
                 {"type", "function"},
                 {"function", {{"name", call.name}, {"arguments", call.argumentsJSON}}}});
        }
    }
    return json;
}

// Builds the request from the top down: the system prompt becomes the first message, ahead of the
// conversation. Optional settings are added only when they are set, so a missing key leaves the
// choice to the server.
std::string jsonBody(const ReasoningRequest &request)
{
    auto messages = nlohmann::json::array();
    if (request.system && !request.system->empty()) {
        messages.push_back({{"role", "system"}, {"content", *request.system}});
    }
    for (const auto &message : request.messages) {
        messages.push_back(messageJson(message));
    }
    // The reply is read line by line as events, so streaming is on for each request.
    nlohmann::json body = {{"model", request.model}, {"messages", messages}, {"stream", true}};
    if (request.temperature) {
        body["temperature"] = *request.temperature;
    }
    if (request.maxTokens) {
        body["max_tokens"] = *request.maxTokens;
    }
    if (!request.tools.empty()) {
        auto &tools = body["tools"] = nlohmann::json::array();
        for (const auto &tool : request.tools) {
            // The schema goes through parseSchema before it is nested, unlike call arguments,
            // which are sent as text.
            tools.push_back({{"type", "function"},
                             {"function",
                              {{"name", tool.name},
                               {"description", tool.description},
                               {"parameters", reasoning::parseSchema(tool.parametersJSON)}}}});
        }
    }
    return reasoning::serialiseBody(body);
}

// A server's report of a failure in the middle of a stream: a chunk {"error": {...}} (or
// {"error": "text"}), or llama-server's "error:" field holding the error object itself.
ReasoningError streamFailure(const nlohmann::json &report)
{
    // {"error": "busy"} gives code 0 and "busy"; {"error": {"code": 500, "message": "x"}} gives
    // 500 and "x". A bare {"code": 500, "message": "x"} has no "error" member, so it is read as
    // the error object itself, with the same result.
    const auto member = report.find("error");
    if (member != report.end() && member->is_string()) {
        return ReasoningError::provider(0, member->get<std::string>());
    }
    const auto &error = member != report.end() && member->is_object() ? *member : report;
    const auto *message = stringMember(error, "message");
    return ReasoningError::provider(reasoning::integerOrZero(error, "code"),
                                    message ? *message : std::string("stream error"));
}

// The value of an "error:" field line: JSON, or else plain text.
ReasoningError errorFieldFailure(std::string_view value)
{
    // A stream with CRLF line ends can leave the '\r' on the line, and it would show up in a
    // plain-text message.
    if (value.ends_with('\r')) {
        value.remove_suffix(1);
    }
    // For "  boom" two spaces go. For a value of three spaces the search gives npos, which min
    // turns into 3; without that clamp remove_prefix would run past the end.
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    // Only an object can hold the fields of an error. The value 500 is valid JSON too, but it is
    // passed on as the plain text "500".
    if (const auto parsed = reasoning::parsePayload(value); parsed && parsed->is_object()) {
        return streamFailure(*parsed);
    }
    return ReasoningError::provider(0, value.empty() ? "stream error" : std::string(value));
}

// One reply's text, the calls being assembled, in ascending index order, and whether a choice
// has finished: every finished reply names a finish_reason in its last chunk.
class ChunkDecoder {
public:
    // Turns one payload into its events. Text goes out at once, while tool calls are held back, as
    // their arguments arrive in pieces over many chunks. The state is carried from chunk to chunk,
    // so payloads must come in stream order.
    std::vector<ReasoningStreamEvent> decode(std::string_view payload)
    {
        std::vector<ReasoningStreamEvent> events;
        const auto parsed = reasoning::parseEventObject(payload, "non-JSON chat.completions chunk");
        if (!parsed) {
            return events;
        }
        // This has to come before the look at the choices: an error chunk need not have any, and
        // would otherwise pass as a chunk with nothing to say.
        if (parsed->contains("error")) {
            throw streamFailure(*parsed);
        }
        const auto choices = parsed->find("choices");
        // A chunk with an empty "choices" array, such as one that only reports usage, gives no
        // events. The emptiness test must precede front(), which is undefined on an empty array.
        // Only the first choice is read.
        if (choices == parsed->end() || !choices->is_array() || choices->empty() ||
            !choices->front().is_object()) {
            return events;
        }
        const auto &choice = choices->front();
        const auto *finish = stringMember(choice, "finish_reason");
        // Any reason counts, "stop" and "length" included; finish() refuses a reply that never got
        // here.
        if (finish) {
            m_finished = true;
        }
        // The delta is merged before the reason is acted on, so a last fragment in the same chunk
        // as "tool_calls" is still part of its call.
        if (const auto *delta = objectMember(choice, "delta")) {
            decodeDelta(*delta, events);
        }
        // The limit is only noted here. Throwing now would lose the text this same chunk put into
        // the events; the caller sends them on and then asks checkNotCut.
        if (finish && *finish == "length") {
            m_cutByLimit = true;
        } else if (finish && *finish == "tool_calls") {
            for (auto &[key, call] : m_pending) {
                // A result must name its call, so a call the server left without an id gets one
                // from its index: index 1 becomes "local-call-1".
                if (call.id.empty()) {
                    call.id = "local-call-" + std::to_string(key);
                }
                events.push_back(ReasoningStreamEvent::toolCall(withArguments(std::move(call))));
            }
            // The calls have been moved from, and finish() would otherwise look at the leftovers
            // again.
            m_pending.clear();
        }
        return events;
    }

    /// Throws `outputLimit` once a chunk said the token limit cut the reply.
    void checkNotCut() const
    {
        if (m_cutByLimit) {
            throw ReasoningError::outputLimit();
        }
    }

    /// The calls still pending and the final event, at the end of the body. Throws a network
    /// error when no chunk finished the reply.
    std::vector<ReasoningStreamEvent> finish()
    {
        // This comes first, so a connection that broke off never lets a half-assembled call out.
        if (!m_finished) {
            throw reasoning::streamCutShort();
        }
        std::vector<ReasoningStreamEvent> events;
        // Calls are still here when the reply finished with a reason other than "tool_calls", for
        // example "stop". An entry with neither name nor arguments, as a fragment holding only an
        // index creates, is dropped.
        for (auto &[key, call] : m_pending) {
            if (!call.name.empty() || !call.argumentsJSON.empty()) {
                events.push_back(ReasoningStreamEvent::toolCall(withArguments(std::move(call))));
            }
        }
        m_pending.clear();
        // A reply made of tool calls alone has no text and therefore no final event.
        if (!m_accumulated.empty()) {
            events.push_back(ReasoningStreamEvent::final(m_accumulated));
        }
        return events;
    }

private:
    void decodeDelta(const nlohmann::json &delta, std::vector<ReasoningStreamEvent> &events)
    {
        if (const auto *content = stringMember(delta, "content"); content && !content->empty()) {
            m_accumulated += *content;
            events.push_back(ReasoningStreamEvent::delta(*content));
        }
        const auto calls = delta.find("tool_calls");
        if (calls == delta.end() || !calls->is_array()) {
            return;
        }
        for (const auto &fragment : *calls) {
            if (!fragment.is_object()) {
                continue;
            }
            // A fragment without an integer index goes to slot 0, which suits a reply with a
            // single call.
            const auto index = fragment.find("index");
            const std::int64_t key = index != fragment.end() && index->is_number_integer()
                                         ? index->get<std::int64_t>()
                                         : 0;
            auto &entry = m_pending[key];
            // Id and name are replaced, and an empty one in a later fragment leaves the earlier
            // value alone. Arguments are appended: {"city": followed by "Oslo"} becomes
            // {"city":"Oslo"}.
            if (const auto *id = stringMember(fragment, "id"); id && !id->empty()) {
                entry.id = *id;
            }
            if (const auto *function = objectMember(fragment, "function")) {
                if (const auto *name = stringMember(*function, "name"); name && !name->empty()) {
                    entry.name = *name;
                }
                if (const auto *arguments = stringMember(*function, "arguments")) {
                    entry.argumentsJSON += *arguments;
                }
            }
        }
    }

    // A call to a tool without parameters may bring no arguments at all; "{}" keeps the text valid
    // JSON for whoever parses it.
    static ReasoningStreamEvent::ToolCall withArguments(ReasoningStreamEvent::ToolCall call)
    {
        if (call.argumentsJSON.empty()) {
            call.argumentsJSON = "{}";
        }
        return call;
    }

    // The whole text so far, repeated in the final event after its pieces went out as deltas.
    std::string m_accumulated;
    // Keyed by the fragment's index, not by call id, since later fragments usually carry only the
    // index.
    std::map<std::int64_t, ReasoningStreamEvent::ToolCall> m_pending;
    bool m_finished = false;
    bool m_cutByLimit = false;
};

} // namespace

// The session is shared, so copies of a reasoner use the same one.
LlamaServerReasoner::LlamaServerReasoner(std::string endpoint, std::string apiKey,
                                         std::shared_ptr<HttpSession> session)
    : m_endpoint(std::move(endpoint)), m_apiKey(std::move(apiKey)), m_session(std::move(session))
{
}

// The callback owns a copy of the reasoner and the request, so the stream does not depend on this
// object staying alive.
ReasoningEventStream LlamaServerReasoner::stream(ReasoningRequest request) const
{
    return ReasoningEventStream::start([self = *this, request = std::move(request)](
                                           ReasoningEventSink &sink, std::stop_token stop) {
        // The body, the connection and the decoding all run inside this wrapper, so an exception
        // from any of them leaves through it.
        reasoning::scrubbingSecrets(self.m_apiKey, [&] {
            std::vector<std::pair<std::string, std::string>> headers;
            // A server started without a key gets no header at all, rather than a "Bearer " with
            // nothing after it.
            if (!self.m_apiKey.empty()) {
                headers.emplace_back("Authorization", "Bearer " + self.m_apiKey);
            }
            const auto http =
                reasoning::jsonPost(self.m_endpoint, std::move(headers), jsonBody(request));
            const auto response = reasoning::openChecked(*self.m_session, http, stop,
                                                         reasoning::RetryAfterHeader::Ignored);
            // The decoder holds the state of one reply and must not outlive this exchange.
            ChunkDecoder decoder;
            const SSEParser parser;
            constexpr std::string_view errorField = "error:";
            while (const auto line = response->readLine()) {
                // llama-server reports a failure in the middle of a stream in an "error:" field.
                if (line->starts_with(errorField)) {
                    // Tested ahead of the parser, because "error" is not a field of the
                    // server-sent events standard, whose parsers ignore unknown fields.
                    throw errorFieldFailure(std::string_view(*line).substr(errorField.size()));
                }
                if (const auto payload = parser.consume(*line)) {
                    for (auto &event : decoder.decode(*payload)) {
                        sink.yield(std::move(event));
                    }
                    // Asked after the events were yielded, so the text up to the limit reaches the
                    // reader before the error does.
                    decoder.checkNotCut();
                }
            }
            for (auto &event : decoder.finish()) {
                sink.yield(std::move(event));
            }
        });
    });
}

} // namespace sayvelo
