// The Messages API client: request body and the tool-use block state machine.
#include "ReasoningKit/AnthropicReasoner.hpp"

#include "ClientSupport.hpp"

namespace sayvelo {
namespace {

using reasoning::objectMember;
using reasoning::stringMember;

// The Messages API requires "max_tokens" in every request, so a request without a limit of its own
// goes out with this one. An answer that reaches it ends the stream with outputLimit.
constexpr std::int64_t kDefaultMaxTokens = 4096;

nlohmann::json textBlock(const std::string &text)
{
    return {{"type", "text"}, {"text", text}};
}

// The API rejects empty text blocks and only accepts a tool result whose tool_use block is in
// the assistant turn before it, so calls and results travel as content blocks with their ids;
// the results of one turn go back together in one user message.
nlohmann::json messagesJson(const std::vector<ReasoningMessage> &messages)
{
    using Role = ReasoningMessage::Role;
    auto result = nlohmann::json::array();
    // True while the last element of `result` is a user message opened for tool results, whose
    // "content" is an array that can take another block. An assistant turn with two calls followed
    // by two Tool messages thus becomes two elements: the assistant turn and one user message
    // holding two tool_result blocks.
    bool lastIsToolResults = false;
    for (const auto &message : messages) {
        // The API takes the system prompt as a top-level field, which jsonBody fills from
        // `request.system` alone. The text of a message skipped here is not sent.
        if (message.role == Role::System) {
            continue;
        }
        // A tool message without a call id cannot name the tool_use block it answers, so it falls
        // through and is sent as plain user text.
        if (message.role == Role::Tool && message.toolCallID && !message.toolCallID->empty()) {
            nlohmann::json block = {{"type", "tool_result"}, {"tool_use_id", *message.toolCallID}};
            if (!message.content.empty()) {
                block["content"] = message.content;
            }
            if (!lastIsToolResults) {
                result.push_back({{"role", "user"}, {"content", nlohmann::json::array()}});
            }
            result.back()["content"].push_back(std::move(block));
            lastIsToolResults = true;
            continue;
        }
        lastIsToolResults = false;
        // Tested before the empty-content check below, because a turn that only calls tools often
        // has no text. Dropping it would leave the tool results that follow without their calls.
        if (message.role == Role::Assistant && !message.toolCalls.empty()) {
            auto content = nlohmann::json::array();
            if (!message.content.empty()) {
                content.push_back(textBlock(message.content));
            }
            for (const auto &call : message.toolCalls) {
                auto input = reasoning::parsePayload(call.argumentsJSON);
                // "input" has to be a JSON object. Arguments that do not parse, or that parse to
                // something else such as [1], are replaced by {} so that the conversation can
                // still be sent.
                if (!input || !input->is_object()) {
                    input = nlohmann::json::object();
                }
                content.push_back({{"type", "tool_use"},
                                   {"id", call.id},
                                   {"name", call.name},
                                   {"input", std::move(*input)}});
            }
            result.push_back({{"role", "assistant"}, {"content", std::move(content)}});
            continue;
        }
        if (message.content.empty()) {
            continue;
        }
        result.push_back({{"role", message.role == Role::Assistant ? "assistant" : "user"},
                          {"content", message.content}});
    }
    return result;
}

std::string jsonBody(const ReasoningRequest &request)
{
    nlohmann::json body = {{"model", request.model},
                           {"max_tokens", request.maxTokens.value_or(kDefaultMaxTokens)},
                           {"stream", true},
                           {"messages", messagesJson(request.messages)}};
    if (request.temperature) {
        body["temperature"] = *request.temperature;
    }
    if (request.system && !request.system->empty()) {
        body["system"] = *request.system;
    }
    if (!request.tools.empty()) {
        // `tools` refers to the array inside `body`, so nothing may be added to `body` itself
        // while the loop fills it.
        auto &tools = body["tools"] = nlohmann::json::array();
        for (const auto &tool : request.tools) {
            tools.push_back({{"name", tool.name},
                             {"description", tool.description},
                             {"input_schema", reasoning::parseSchema(tool.parametersJSON)}});
        }
    }
    return reasoning::serialiseBody(body);
}

// The state of one reply: its text, its completed calls, the open tool-use block, the usage
// the message_start and message_delta events report, and whether message_stop has come.
class MessagesDecoder {
public:
    /// Whether the reply reached message_stop; a body that ends before it was cut short.
    bool ended() const { return m_ended; }

    // Turns one payload into zero or more events. Payloads must come in arrival order, since text,
    // calls and usage build up across them. A throw ends the reply, but the events of earlier
    // payloads have already been handed out.
    std::vector<ReasoningStreamEvent> decode(std::string_view payload)
    {
        std::vector<ReasoningStreamEvent> events;
        // Neither form carries an event, and "[DONE]" does not count as the end of the reply: only
        // message_stop sets `m_ended`.
        if (payload.empty() || payload == "[DONE]") {
            return events;
        }
        const auto parsed = reasoning::parsePayload(payload);
        const std::string *type = parsed ? stringMember(*parsed, "type") : nullptr;
        if (!type) {
            throw ReasoningError::decoding("non-JSON SSE payload");
        }
        const auto &event = *parsed;
        if (*type == "message_start") {
            const auto *message = objectMember(event, "message");
            if (const auto *usage = message ? objectMember(*message, "usage") : nullptr) {
                noteUsage(*usage);
            }
        } else if (*type == "message_delta") {
            const auto *delta = objectMember(event, "delta");
            const auto *stopReason = delta ? stringMember(*delta, "stop_reason") : nullptr;
            // Throwing here, ahead of message_stop, keeps a cut answer from producing a final
            // event. Other stop reasons let the reply run on to its normal end.
            if (stopReason && *stopReason == "max_tokens") {
                throw ReasoningError::outputLimit();
            }
            if (const auto *usage = objectMember(event, "usage")) {
                noteUsage(*usage);
            }
        } else if (*type == "content_block_start") {
            const auto *block = objectMember(event, "content_block");
            const auto *blockType = block ? stringMember(*block, "type") : nullptr;
            const auto *id = block ? stringMember(*block, "id") : nullptr;
            const auto *name = block ? stringMember(*block, "name") : nullptr;
            // Only a complete tool_use block opens a call. A text block leaves `m_inflight` empty,
            // which is how content_block_stop tells the two apart.
            if (blockType && *blockType == "tool_use" && id && name) {
                m_inflight = ReasoningStreamEvent::ToolCall{*id, *name, ""};
            }
        } else if (*type == "content_block_delta") {
            const auto *delta = objectMember(event, "delta");
            const auto *deltaType = delta ? stringMember(*delta, "type") : nullptr;
            if (deltaType && *deltaType == "text_delta") {
                if (const auto *text = stringMember(*delta, "text")) {
                    m_finalText += *text;
                    events.push_back(ReasoningStreamEvent::delta(*text));
                }
            } else if (deltaType && *deltaType == "input_json_delta") {
                const auto *fragment = stringMember(*delta, "partial_json");
                // Fragments may be split at any character, so they are joined here and not parsed:
                // {"ci and ty":"Oslo"} together give {"city":"Oslo"}.
                if (fragment && m_inflight) {
                    m_inflight->argumentsJSON += *fragment;
                }
            }
        } else if (*type == "content_block_stop") {
            if (m_inflight) {
                auto call = std::move(*m_inflight);
                // A moved-from optional still holds a value. Without the reset, the stop of a
                // later text block would emit a second, bogus call.
                m_inflight.reset();
                // A tool called without arguments may send no fragment text. "{}" gives its
                // handler valid JSON.
                if (call.argumentsJSON.empty()) {
                    call.argumentsJSON = "{}";
                }
                // The call is kept for the final event as well as emitted now, so a consumer sees
                // it twice. The agent loop replaces its list with the final's and does not append,
                // so each call runs once.
                m_toolCalls.push_back(call);
                events.push_back(ReasoningStreamEvent::toolCall(std::move(call)));
            }
        } else if (*type == "message_stop") {
            m_ended = true;
            events.push_back(ReasoningStreamEvent::final(m_finalText, m_toolCalls));
            // Usage follows the final event. Counts on message_stop itself take precedence over
            // those noted earlier, and with neither no usage event is sent.
            if (const auto *usage = objectMember(event, "usage")) {
                events.push_back(ReasoningStreamEvent::usage(
                    {reasoning::integerOrZero(*usage, "input_tokens"),
                     reasoning::integerOrZero(*usage, "output_tokens")}));
            } else if (m_usage) {
                events.push_back(ReasoningStreamEvent::usage(*m_usage));
            }
        } else if (*type == "error") {
            const auto *error = objectMember(event, "error");
            const auto *message = error ? stringMember(*error, "message") : nullptr;
            const auto *errorType = error ? stringMember(*error, "type") : nullptr;
            // Status 0 marks an error reported inside the stream and not by an HTTP status. The
            // text falls back from the message to the error type, then to a fixed phrase.
            throw ReasoningError::provider(
                0, message ? *message : (errorType ? *errorType : std::string("stream error")));
        }
        // Event types not handled above, such as ping, reach this point with an empty list and are
        // ignored.
        return events;
    }

private:
    // message_start carries the input count; message_delta the cumulative output count.
    void noteUsage(const nlohmann::json &usage)
    {
        // Starts from the counts already known, so a report replaces only what it carries: 25 in
        // and 1 out, followed by 15 out, leaves 25 and 15.
        auto current = m_usage.value_or(ReasoningStreamEvent::Usage{});
        if (usage.contains("input_tokens") && usage.at("input_tokens").is_number_integer()) {
            current.inputTokens = usage.at("input_tokens").get<std::int64_t>();
        }
        if (usage.contains("output_tokens") && usage.at("output_tokens").is_number_integer()) {
            current.outputTokens = usage.at("output_tokens").get<std::int64_t>();
        }
        m_usage = current;
    }

    std::string m_finalText;
    std::vector<ReasoningStreamEvent::ToolCall> m_toolCalls;
    // Set from the start of a tool_use block to its stop. One slot is enough because content
    // blocks arrive one after another.
    std::optional<ReasoningStreamEvent::ToolCall> m_inflight;
    std::optional<ReasoningStreamEvent::Usage> m_usage;
    bool m_ended = false;
};

} // namespace

AnthropicReasoner::AnthropicReasoner(std::string apiKey, std::string endpoint,
                                     std::string apiVersion, std::shared_ptr<HttpSession> session)
    : m_apiKey(std::move(apiKey)), m_endpoint(std::move(endpoint)),
      m_apiVersion(std::move(apiVersion)), m_session(std::move(session))
{
}

ReasoningEventStream AnthropicReasoner::stream(ReasoningRequest request) const
{
    // The body captures copies, so the exchange does not depend on this client outliving the
    // stream.
    return ReasoningEventStream::start(
        [apiKey = m_apiKey, endpoint = m_endpoint, apiVersion = m_apiVersion, session = m_session,
         request = std::move(request)](ReasoningEventSink &sink, std::stop_token stop) {
            reasoning::scrubbingSecrets(apiKey, [&] {
                if (apiKey.empty()) {
                    throw ReasoningError::notConfigured("anthropic");
                }
                const auto http = reasoning::jsonPost(
                    endpoint, {{"x-api-key", apiKey}, {"anthropic-version", apiVersion}},
                    jsonBody(request));
                const auto response =
                    reasoning::openChecked(*session, http, stop, reasoning::RetryAfterHeader::Read);
                // Created per exchange, so concurrent streams of one client share no decoding
                // state.
                MessagesDecoder decoder;
                reasoning::forEachPayload(*response, [&](const std::string &payload) {
                    for (auto &event : decoder.decode(payload)) {
                        sink.yield(std::move(event));
                    }
                });
                // The body can end without an error before message_stop. Returning normally then
                // would make the agent loop take the partial text as the finished answer.
                if (!decoder.ended()) {
                    throw reasoning::streamCutShort();
                }
            });
        });
}

} // namespace sayvelo
