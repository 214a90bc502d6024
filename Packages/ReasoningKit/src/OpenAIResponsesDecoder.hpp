// Turns the payloads of one Responses API event stream into reasoning events.
#pragma once

#include "ReasoningKit/ReasoningStreamEvent.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo::reasoning {

/// The decoding state of one stream: function calls whose arguments are still streaming, and
/// the calls already emitted (the API announces one call in several events; each goes out
/// once). Confined to the stream's thread; owned by it.
class OpenAIResponsesDecoder {
public:
    /// The events of one payload. Throws `decoding("non-JSON SSE payload")` for a payload that
    /// is not a JSON object with a string "type", and `provider` for an "error" or
    /// "response.failed" event.
    std::vector<ReasoningStreamEvent> decode(std::string_view payload);

private:
    struct PendingCall {
        std::string callId;
        std::string name;
        std::string arguments;
    };
    void emitOnce(std::vector<ReasoningStreamEvent> &events, ReasoningStreamEvent::ToolCall call);

    std::map<std::string, PendingCall> m_pending; // keyed by output item id
    std::set<std::string> m_emitted;              // call ids
};

} // namespace sayvelo::reasoning
