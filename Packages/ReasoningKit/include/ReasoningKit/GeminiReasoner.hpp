// The client of Gemini's streaming content generation.
#pragma once

#include "ReasoningKit/HttpSession.hpp"
#include "ReasoningKit/Reasoner.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace sayvelo {

/// Streams one streamGenerateContent request per `stream` call: text deltas, one tool call per
/// function-call part (with an id made up here, and the part's thought signature kept with it
/// and sent back on the next request), usage per chunk that reports it, and one final event
/// with all text when the reply had any. The key travels in the
/// "x-goog-api-key" header only, never in the URL. Immutable value: any thread, any number of
/// streams at once. Writes no log.
class GeminiReasoner final : public Reasoner {
public:
    static constexpr std::string_view defaultBaseURL =
        "https://generativelanguage.googleapis.com/v1beta";

    /// `baseURL` ends at the API version; "models/<model>:streamGenerateContent" is appended.
    GeminiReasoner(std::string apiKey, std::string baseURL, std::shared_ptr<HttpSession> session);

    std::string name() const override { return "gemini"; }
    ReasoningEventStream stream(ReasoningRequest request) const override;

    const std::string &apiKey() const { return m_apiKey; }
    const std::string &baseURL() const { return m_baseURL; }

    /// The streaming URL for `model`: the base path plus the method path (percent-encoded where
    /// a path needs it) and the query "alt=sse" in place of any query the base had. Throws
    /// `badRequest("couldn't build Gemini URL")` when the base is not a URL.
    std::string streamURL(const std::string &model) const;

private:
    std::string m_apiKey;
    std::string m_baseURL;
    std::shared_ptr<HttpSession> m_session;
};

} // namespace sayvelo
