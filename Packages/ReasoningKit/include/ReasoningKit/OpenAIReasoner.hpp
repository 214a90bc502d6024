// The client of OpenAI's Responses API (and the product cloud's compatible endpoint).
#pragma once

#include "ReasoningKit/HttpSession.hpp"
#include "ReasoningKit/Reasoner.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace sayvelo {

/// Streams one Responses API request per `stream` call: text deltas, each function call once,
/// and at completion the finished text and the usage. Immutable value: any thread, any number of
/// streams at once. Logs under the category "OpenAIReasoner".
class OpenAIReasoner final : public Reasoner {
public:
    static constexpr std::string_view defaultEndpoint = "https://api.openai.com/v1/responses";

    /// `endpoint` is the full Responses URL; requests go to exactly this address.
    /// `session` carries the requests and outlives their streams.
    OpenAIReasoner(std::string apiKey, std::string endpoint, std::shared_ptr<HttpSession> session);

    std::string name() const override { return "openai"; }
    ReasoningEventStream stream(ReasoningRequest request) const override;

    const std::string &apiKey() const { return m_apiKey; }
    const std::string &endpoint() const { return m_endpoint; }

private:
    std::string m_apiKey;
    std::string m_endpoint;
    std::shared_ptr<HttpSession> m_session;
};

} // namespace sayvelo
