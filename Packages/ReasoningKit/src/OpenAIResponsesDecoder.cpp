// Decoding of the Responses API's server-sent events.
#include "OpenAIResponsesDecoder.hpp"

#include "ClientSupport.hpp"

#include <Core/Assert.hpp>

namespace sayvelo::reasoning {
namespace {

// The error of an "error" event or a failed response; the code and message sit at the top of
// the error object, or under its "error" member.
ReasoningError streamFailure(const nlohmann::json &event)
{
    // Both {"type": "error", "message": "x"} and {"type": "error", "error": {"message": "x"}} give
    // "x". failedResponse passes in the error object itself, which is then read at its top.
    const auto *nested = objectMember(event, "error");
    const auto &error = nested ? *nested : event;
    const auto *code = stringMember(error, "code");
    const auto *message = stringMember(error, "message");
    if (code && *code == "rate_limit_exceeded") {
        // The message tells a limit that passes from one that never will ("Request too
        // large"); without it the user waits and retries in vain.
        return ReasoningError::rateLimited(std::nullopt, message ? *message : std::string());
    }
    // The message is preferred, then the code, then a fixed text: with an empty message and the
    // code "server_error", the user sees "server_error".
    if (message && !message->empty()) {
        return ReasoningError::provider(0, *message);
    }
    if (code && !code->empty()) {
        return ReasoningError::provider(0, *code);
    }
    return ReasoningError::provider(0, "the response failed");
}

// The error of a "response.failed" event, from its response's error object when it has one.
ReasoningError failedResponse(const nlohmann::json &event)
{
    const auto *response = objectMember(event, "response");
    // Each lookup depends on the one before, so a missing response or error object ends in the
    // fixed text and not in a null access.
    const auto *error = response ? objectMember(*response, "error") : nullptr;
    return error ? streamFailure(*error) : ReasoningError::provider(0, "the response failed");
}

// The error of a "response.incomplete" event: the output limit, or the reason the API gives.
ReasoningError incompleteResponse(const nlohmann::json &event)
{
    const auto *response = objectMember(event, "response");
    const auto *details = response ? objectMember(*response, "incomplete_details") : nullptr;
    const auto *reason = details ? stringMember(*details, "reason") : nullptr;
    if (reason && *reason == "max_output_tokens") {
        return ReasoningError::outputLimit();
    }
    // A reason of "content_filter" gives "the answer is incomplete: content_filter"; without a
    // reason the text ends before the colon.
    return ReasoningError::provider(0, "the answer is incomplete" +
                                           (reason ? ": " + *reason : std::string()));
}

} // namespace

// Every route to a tool call ends here, because the API reports the same call more than once, for
// instance when its arguments are done and again when its item is done. The first complete report
// wins.
void OpenAIResponsesDecoder::emitOnce(std::vector<ReasoningStreamEvent> &events,
                                      ReasoningStreamEvent::ToolCall call)
{
    // The order of the tests matters: the id is recorded only once the call has a name, so a
    // report without a name does not block a later one that has it. insert returns false in second
    // for an id already seen.
    if (call.id.empty() || call.name.empty() || !m_emitted.insert(call.id).second) {
        return;
    }
    // Tools without parameters can come with empty arguments; "{}" keeps them parseable as JSON.
    if (call.argumentsJSON.empty()) {
        call.argumentsJSON = "{}";
    }
    events.push_back(ReasoningStreamEvent::toolCall(std::move(call)));
}

// Handles one payload at a time and keeps unfinished calls and texts in members between calls, so
// one decoder serves one response, with its events in order. Failures are thrown, not returned as
// events.
std::vector<ReasoningStreamEvent> OpenAIResponsesDecoder::decode(std::string_view payload)
{
    std::vector<ReasoningStreamEvent> events;
    // "[DONE]" is an end marker and not JSON, so it must be caught before parsing.
    if (payload.empty() || payload == "[DONE]") {
        return events;
    }
    const auto parsed = parsePayload(payload);
    // An event is told apart by its "type" alone, so JSON without one is as unusable as text that
    // does not parse.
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
        // The finished text is held until the response completes, so a response that fails later
        // yields its deltas but never a final event.
        if (const auto *text = stringMember(event, "text")) {
            m_finishedTexts.push_back(*text);
        }
    } else if (*type == "response.tool_call.delta" || *type == "response.function_call") {
        onWholeToolCall(event, events);
    } else if (*type == "response.output_item.added") {
        onOutputItem(event, ItemStage::Added, events);
    } else if (*type == "response.output_item.done") {
        onOutputItem(event, ItemStage::Done, events);
    } else if (*type == "response.function_call_arguments.delta") {
        onArgumentsDelta(event);
    } else if (*type == "response.function_call_arguments.done") {
        onArgumentsDone(event, events);
    } else if (*type == "response.completed") {
        onCompleted(event, events);
    } else if (*type == "error") {
        throw streamFailure(event);
    } else if (*type == "response.failed") {
        throw failedResponse(event);
    } else if (*type == "response.incomplete") {
        throw incompleteResponse(event);
    }
    // Types without a branch, such as "response.created", give no events and no error, so new
    // kinds of event do not break the stream.
    return events;
}

void OpenAIResponsesDecoder::onWholeToolCall(const nlohmann::json &event,
                                             std::vector<ReasoningStreamEvent> &events)
{
    // An older form: the whole call in one "tool_call" object, its name and arguments at the
    // top or under "function".
    const auto *call = objectMember(event, "tool_call");
    if (!call || call->empty()) {
        return;
    }
    const auto *function = objectMember(*call, "function");
    const auto *id = stringMember(*call, "id");
    const auto *name = stringMember(*call, "name");
    // The top-level name wins, and "function" is asked only when it is absent; the arguments
    // follow the same rule.
    if (!name && function) {
        name = stringMember(*function, "name");
    }
    const auto *arguments = stringMember(*call, "arguments");
    if (!arguments && function) {
        arguments = stringMember(*function, "arguments");
    }
    // Without an id or a name the call could not be run or answered, so it is dropped. Missing
    // arguments become "{}".
    if (id && name) {
        emitOnce(events, {*id, *name, arguments ? *arguments : "{}"});
    }
}

void OpenAIResponsesDecoder::onOutputItem(const nlohmann::json &event, ItemStage stage,
                                          std::vector<ReasoningStreamEvent> &events)
{
    // The API's own form: a "function_call" output item, complete when it is done.
    const auto *item = objectMember(event, "item");
    const auto *itemType = item ? stringMember(*item, "type") : nullptr;
    if (!itemType || *itemType != "function_call") {
        return;
    }
    const auto *itemId = stringMember(*item, "id");
    const auto *callId = stringMember(*item, "call_id");
    const auto *name = stringMember(*item, "name");
    const auto *arguments = stringMember(*item, "arguments");
    // An item has two ids: argument events refer to the item's own id, which keys m_pending, while
    // a tool result must quote the call_id. The item id stands in only when there is no call_id.
    PendingCall call{callId ? *callId : (itemId ? *itemId : std::string()),
                     name ? *name : std::string(), arguments ? *arguments : std::string()};
    switch (stage) {
    case ItemStage::Added:
        // An item without an id could never be matched by argument events, so it is not kept; its
        // done event still delivers the call.
        if (itemId) {
            m_pending[*itemId] = std::move(call);
        }
        return;
    case ItemStage::Done:
        // The done item carries the whole call, so the pieces gathered so far are discarded. A
        // late arguments event then finds nothing and is ignored.
        if (itemId) {
            m_pending.erase(*itemId);
        }
        emitOnce(events, {std::move(call.callId), std::move(call.name), std::move(call.arguments)});
        return;
    }
    SAYVELO_UNREACHABLE("an item stage without a case");
}

void OpenAIResponsesDecoder::onArgumentsDelta(const nlohmann::json &event)
{
    const auto *itemId = stringMember(event, "item_id");
    const auto *delta = stringMember(event, "delta");
    if (itemId && delta) {
        // A piece for an item that was never added, or is already finished, is ignored; using
        // operator[] here would create a call without id or name.
        if (const auto it = m_pending.find(*itemId); it != m_pending.end()) {
            it->second.arguments += *delta;
        }
    }
}

void OpenAIResponsesDecoder::onArgumentsDone(const nlohmann::json &event,
                                             std::vector<ReasoningStreamEvent> &events)
{
    const auto *itemId = stringMember(event, "item_id");
    const auto it = itemId ? m_pending.find(*itemId) : m_pending.end();
    if (it == m_pending.end()) {
        return;
    }
    // Moved out before the erase, which destroys the entry that the iterator points to.
    PendingCall call = std::move(it->second);
    m_pending.erase(it);
    // The event's full text replaces the joined pieces instead of being added to them, which would
    // double the arguments. The pieces serve only when the event has no text.
    if (const auto *arguments = stringMember(event, "arguments")) {
        call.arguments = *arguments;
    }
    // The name normally came with the added item; this one only fills a gap.
    if (const auto *name = stringMember(event, "name"); name && call.name.empty()) {
        call.name = *name;
    }
    emitOnce(events, {std::move(call.callId), std::move(call.name), std::move(call.arguments)});
}

void OpenAIResponsesDecoder::onCompleted(const nlohmann::json &event,
                                         std::vector<ReasoningStreamEvent> &events)
{
    // Set for this event alone; the client takes a body that ends without it as cut short.
    m_ended = true;
    // Each finished text gives its own final event, in the order the texts were finished, and all
    // of them come before the usage.
    for (auto &text : m_finishedTexts) {
        events.push_back(ReasoningStreamEvent::final(std::move(text)));
    }
    // The strings were moved from, so clearing keeps them from being sent again as empty texts.
    m_finishedTexts.clear();
    const auto *response = objectMember(event, "response");
    if (const auto *usage = response ? objectMember(*response, "usage") : nullptr) {
        events.push_back(ReasoningStreamEvent::usage(
            {integerOrZero(*usage, "input_tokens"), integerOrZero(*usage, "output_tokens")}));
    }
}

} // namespace sayvelo::reasoning
