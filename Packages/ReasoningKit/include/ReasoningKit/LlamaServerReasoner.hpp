// The client of a local OpenAI-compatible chat-completions server.
#pragma once

#include "ReasoningKit/HttpSession.hpp"
#include "ReasoningKit/Reasoner.hpp"

#include <memory>
#include <string>

namespace sayvelo {

/// Streams one chat-completions request per `stream` call: content deltas, tool calls merged
/// from their fragments by index (delivered at a "tool_calls" finish reason or at the end of
/// the body), and one final event when the reply had text. Never reports usage. An empty key
/// is allowed: no "Authorization" header is sent then. Immutable value: any thread, any
/// number of streams at once. Writes no log.
class LlamaServerReasoner final : public Reasoner {
public:
    /// `endpoint` is the complete chat-completions URL.
    LlamaServerReasoner(std::string endpoint, std::string apiKey,
                        std::shared_ptr<HttpSession> session);

    std::string name() const override { return "local"; }
    ReasoningEventStream stream(ReasoningRequest request) const override;

    const std::string &endpoint() const { return m_endpoint; }
    const std::string &apiKey() const { return m_apiKey; }

private:
    std::string m_endpoint;
    std::string m_apiKey;
    std::shared_ptr<HttpSession> m_session;
};

} // namespace sayvelo
