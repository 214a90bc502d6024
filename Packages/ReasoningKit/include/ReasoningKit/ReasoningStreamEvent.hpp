// The events a chat model streams back: text deltas, tool calls, the final answer and usage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sayvelo {

/// One event of a model's streamed reply. Plain value; copied freely between threads.
class ReasoningStreamEvent {
public:
    /// One complete tool call requested by the model.
    struct ToolCall {
        /// The provider's call id, or one the client made up where the provider gives none.
        std::string id;
        std::string name;
        /// The arguments as JSON text, handed to the tool unparsed.
        std::string argumentsJSON;
        /// Opaque provider data that has to go back with the call on the next request (Gemini's
        /// thought signature, without which newer models refuse the next hop).
        std::optional<std::string> thoughtSignature = std::nullopt;
        bool operator==(const ToolCall &) const = default;
    };
    /// Token counts reported by the provider.
    struct Usage {
        std::int64_t inputTokens = 0;
        std::int64_t outputTokens = 0;
        bool operator==(const Usage &) const = default;
    };
    /// The next piece of answer text, appended in arrival order.
    struct Delta {
        std::string text;
    };
    /// The complete answer of a finished response and the tool calls collected with it.
    struct Final {
        std::string message;
        std::vector<ToolCall> toolCalls;
    };

    enum class Kind { Delta, ToolCall, Final, Usage };

    static ReasoningStreamEvent delta(std::string text) { return {Delta{std::move(text)}}; }
    static ReasoningStreamEvent toolCall(ToolCall call) { return {std::move(call)}; }
    static ReasoningStreamEvent final(std::string message, std::vector<ToolCall> toolCalls = {})
    {
        return {Final{std::move(message), std::move(toolCalls)}};
    }
    static ReasoningStreamEvent usage(Usage usage) { return {usage}; }

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }
    /// The payload of the matching kind, or null for any other kind.
    const Delta *asDelta() const { return std::get_if<Delta>(&m_payload); }
    const ToolCall *asToolCall() const { return std::get_if<ToolCall>(&m_payload); }
    const Final *asFinal() const { return std::get_if<Final>(&m_payload); }
    const Usage *asUsage() const { return std::get_if<Usage>(&m_payload); }

private:
    using Payload = std::variant<Delta, ToolCall, Final, Usage>;
    ReasoningStreamEvent(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;
};

} // namespace sayvelo
