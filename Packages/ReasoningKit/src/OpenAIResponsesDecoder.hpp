// Turns the payloads of one Responses API event stream into reasoning events.
#pragma once

#include "ReasoningKit/ReasoningStreamEvent.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo::reasoning {

/// The decoding state of one stream: function calls whose arguments are still streaming, the
/// calls already emitted (the API announces one call in several events; each goes out once),
/// and the finished texts held back until the response is known to be complete. Confined to
/// the stream's thread; owned by it.
class OpenAIResponsesDecoder {
public:
    /// The events of one payload. A text's `final` goes out with "response.completed", ahead of
    /// its usage. Throws `decoding("non-JSON SSE payload")` for a payload that is not a JSON
    /// object with a string "type"; for an "error" or "response.failed" event `rateLimited` with
    /// the event's message when its code is "rate_limit_exceeded", else `provider`; for
    /// "response.incomplete" `outputLimit` when the output token limit cut it, else `provider`.
    std::vector<ReasoningStreamEvent> decode(std::string_view payload);

    /// Whether "response.completed" has arrived; a body that ends before it was cut short.
    bool ended() const { return m_ended; }

private:
    struct PendingCall {
        std::string callId;
        std::string name;
        std::string arguments;
    };
    enum class ItemStage { Added, Done };

    void emitOnce(std::vector<ReasoningStreamEvent> &events, ReasoningStreamEvent::ToolCall call);
    void onWholeToolCall(const nlohmann::json &event, std::vector<ReasoningStreamEvent> &events);
    /// An added function-call item waits for its arguments; a done one goes out whole.
    void onOutputItem(const nlohmann::json &event, ItemStage stage,
                      std::vector<ReasoningStreamEvent> &events);
    void onArgumentsDelta(const nlohmann::json &event);
    void onArgumentsDone(const nlohmann::json &event, std::vector<ReasoningStreamEvent> &events);
    /// Releases the held-back texts, then the usage.
    void onCompleted(const nlohmann::json &event, std::vector<ReasoningStreamEvent> &events);

    std::map<std::string, PendingCall> m_pending; // keyed by output item id
    std::set<std::string> m_emitted;              // call ids
    std::vector<std::string> m_finishedTexts;
    bool m_ended = false;
};

} // namespace sayvelo::reasoning
