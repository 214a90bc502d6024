// Decoding of the Responses API's server-sent events.
#include "OpenAIResponsesDecoder.hpp"

#include "ClientSupport.hpp"

namespace sayvelo::reasoning {
namespace {

// The error of an "error" event or a failed response; the code and message sit at the top of
// the error object, or under its "error" member.
ReasoningError streamFailure(const nlohmann::json &event)
{
    const auto *nested = objectMember(event, "error");
    const auto &error = nested ? *nested : event;
    const auto *code = stringMember(error, "code");
    if (code && *code == "rate_limit_exceeded") {
        return ReasoningError::rateLimited(std::nullopt);
    }
    if (const auto *message = stringMember(error, "message"); message && !message->empty()) {
        return ReasoningError::provider(0, *message);
    }
    if (code && !code->empty()) {
        return ReasoningError::provider(0, *code);
    }
    return ReasoningError::provider(0, "the response failed");
}

} // namespace

void OpenAIResponsesDecoder::emitOnce(std::vector<ReasoningStreamEvent> &events,
                                      ReasoningStreamEvent::ToolCall call)
{
    if (call.id.empty() || call.name.empty() || !m_emitted.insert(call.id).second) {
        return;
    }
    if (call.argumentsJSON.empty()) {
        call.argumentsJSON = "{}";
    }
    events.push_back(ReasoningStreamEvent::toolCall(std::move(call)));
}

std::vector<ReasoningStreamEvent> OpenAIResponsesDecoder::decode(std::string_view payload)
{
    std::vector<ReasoningStreamEvent> events;
    if (payload.empty() || payload == "[DONE]") {
        return events;
    }
    const auto parsed = parsePayload(payload);
    const std::string *type = parsed ? stringMember(*parsed, "type") : nullptr;
    if (!type) {
        throw ReasoningError::decoding("non-JSON SSE payload");
    }
    const auto &event = *parsed;

    if (*type == "response.output_text.delta") {
        if (const auto *text = stringMember(event, "delta"); text && !text->empty()) {
            events.push_back(ReasoningStreamEvent::delta(*text));
        }
    } else if (*type == "response.output_text.done") {
        if (const auto *text = stringMember(event, "text")) {
            m_finishedTexts.push_back(*text);
        }
    } else if (*type == "response.tool_call.delta" || *type == "response.function_call") {
        const auto *call = objectMember(event, "tool_call");
        if (call && !call->empty()) {
            const auto *function = objectMember(*call, "function");
            const auto *id = stringMember(*call, "id");
            const auto *name = stringMember(*call, "name");
            if (!name && function) {
                name = stringMember(*function, "name");
            }
            const auto *arguments = stringMember(*call, "arguments");
            if (!arguments && function) {
                arguments = stringMember(*function, "arguments");
            }
            if (id && name) {
                emitOnce(events, {*id, *name, arguments ? *arguments : "{}"});
            }
        }
    } else if (*type == "response.output_item.added" || *type == "response.output_item.done") {
        // The API's own form: a "function_call" output item, complete when it is done.
        const auto *item = objectMember(event, "item");
        const auto *itemType = item ? stringMember(*item, "type") : nullptr;
        if (itemType && *itemType == "function_call") {
            const auto *itemId = stringMember(*item, "id");
            const auto *callId = stringMember(*item, "call_id");
            const auto *name = stringMember(*item, "name");
            const auto *arguments = stringMember(*item, "arguments");
            PendingCall call{callId ? *callId : (itemId ? *itemId : std::string()),
                             name ? *name : std::string(), arguments ? *arguments : std::string()};
            if (*type == "response.output_item.added") {
                if (itemId) {
                    m_pending[*itemId] = std::move(call);
                }
            } else {
                if (itemId) {
                    m_pending.erase(*itemId);
                }
                emitOnce(events,
                         {std::move(call.callId), std::move(call.name), std::move(call.arguments)});
            }
        }
    } else if (*type == "response.function_call_arguments.delta") {
        const auto *itemId = stringMember(event, "item_id");
        const auto *delta = stringMember(event, "delta");
        if (itemId && delta) {
            if (const auto it = m_pending.find(*itemId); it != m_pending.end()) {
                it->second.arguments += *delta;
            }
        }
    } else if (*type == "response.function_call_arguments.done") {
        const auto *itemId = stringMember(event, "item_id");
        if (const auto it = itemId ? m_pending.find(*itemId) : m_pending.end();
            it != m_pending.end()) {
            PendingCall call = std::move(it->second);
            m_pending.erase(it);
            if (const auto *arguments = stringMember(event, "arguments")) {
                call.arguments = *arguments;
            }
            if (const auto *name = stringMember(event, "name"); name && call.name.empty()) {
                call.name = *name;
            }
            emitOnce(events,
                     {std::move(call.callId), std::move(call.name), std::move(call.arguments)});
        }
    } else if (*type == "response.completed") {
        m_ended = true;
        for (auto &text : m_finishedTexts) {
            events.push_back(ReasoningStreamEvent::final(std::move(text)));
        }
        m_finishedTexts.clear();
        const auto *response = objectMember(event, "response");
        if (const auto *usage = response ? objectMember(*response, "usage") : nullptr) {
            events.push_back(ReasoningStreamEvent::usage(
                {integerOrZero(*usage, "input_tokens"), integerOrZero(*usage, "output_tokens")}));
        }
    } else if (*type == "error") {
        throw streamFailure(event);
    } else if (*type == "response.failed") {
        const auto *response = objectMember(event, "response");
        const auto *error = response ? objectMember(*response, "error") : nullptr;
        throw error ? streamFailure(*error) : ReasoningError::provider(0, "the response failed");
    } else if (*type == "response.incomplete") {
        const auto *response = objectMember(event, "response");
        const auto *details = response ? objectMember(*response, "incomplete_details") : nullptr;
        const auto *reason = details ? stringMember(*details, "reason") : nullptr;
        if (reason && *reason == "max_output_tokens") {
            throw ReasoningError::outputLimit();
        }
        throw ReasoningError::provider(0, "the answer is incomplete" +
                                              (reason ? ": " + *reason : std::string()));
    }
    return events;
}

} // namespace sayvelo::reasoning
