// The client of Anthropic's Messages API.
#pragma once

#include "ReasoningKit/HttpSession.hpp"
#include "ReasoningKit/Reasoner.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace sayvelo {

/// Streams one Messages API request per `stream` call: text deltas, each tool-use block as a
/// tool call when it closes, and at "message_stop" one final event with all text and calls,
/// then the usage. Immutable value: any thread, any number of streams at once. Writes no log.
class AnthropicReasoner final : public Reasoner {
public:
    static constexpr std::string_view defaultEndpoint = "https://api.anthropic.com/v1/messages";
    static constexpr std::string_view defaultAPIVersion = "2023-06-01";

    /// `endpoint` is the complete Messages URL; `apiVersion` goes in "anthropic-version".
    explicit AnthropicReasoner(std::string apiKey,
                               std::string endpoint, std::string apiVersion,
                               std::shared_ptr<HttpSession> session);

    std::string name() const override { return "anthropic"; }
    ReasoningEventStream stream(ReasoningRequest request) const override;

    const std::string &apiKey() const { return m_apiKey; }
    const std::string &endpoint() const { return m_endpoint; }
    const std::string &apiVersion() const { return m_apiVersion; }

private:
    std::string m_apiKey;
    std::string m_endpoint;
    std::string m_apiVersion;
    std::shared_ptr<HttpSession> m_session;
};

} // namespace sayvelo
