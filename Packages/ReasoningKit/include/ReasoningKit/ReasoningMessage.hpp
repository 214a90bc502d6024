// One message of a chat conversation and one tool the model may call.
#pragma once

#include "ReasoningKit/ReasoningStreamEvent.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// One message of a conversation. Plain value; copied freely between threads.
struct ReasoningMessage {
    enum class Role { System, User, Assistant, Tool };

    Role role = Role::User;
    std::string content;
    /// For a tool result: the id of the tool call it answers.
    std::optional<std::string> toolCallID;
    /// For a tool result: the name of the tool that produced it.
    std::optional<std::string> toolName;
    /// For an assistant message: the tool calls the model asked for in that turn. Clients send
    /// them back in the provider's own form, because the providers only accept a tool result
    /// whose call they can find earlier in the conversation. Empty for every other message.
    std::vector<ReasoningStreamEvent::ToolCall> toolCalls;

    static ReasoningMessage user(std::string content)
    {
        return {Role::User, std::move(content), std::nullopt, std::nullopt, {}};
    }
    static ReasoningMessage assistant(std::string content)
    {
        return {Role::Assistant, std::move(content), std::nullopt, std::nullopt, {}};
    }
    static ReasoningMessage system(std::string content)
    {
        return {Role::System, std::move(content), std::nullopt, std::nullopt, {}};
    }

    bool operator==(const ReasoningMessage &) const = default;

    /// Encodes as {"role", "content"} plus "toolCallID", "toolName" and "toolCalls" when present;
    /// each call as {"id", "name", "argumentsJSON"} plus "thoughtSignature" when it has one.
    nlohmann::json toJson() const;
    /// Decodes the form `toJson` writes. Throws ReasoningError (decoding) when "role" or "content"
    /// is missing or of the wrong type, or the role is not one of the four raw values.
    static ReasoningMessage fromJson(const nlohmann::json &json);
};

/// The raw value of a role: "system", "user", "assistant" or "tool".
std::string_view rawValue(ReasoningMessage::Role role);
/// The role of a raw value (exact, case-sensitive), or nothing for any other text.
std::optional<ReasoningMessage::Role> roleFromRawValue(std::string_view raw);

/// A tool described to the model. Plain value.
struct ReasoningTool {
    std::string name;
    std::string description;
    /// The JSON Schema object of the tool's arguments, as JSON text.
    std::string parametersJSON;

    bool operator==(const ReasoningTool &) const = default;

    /// Encodes as {"name", "description", "parametersJSON"}; the schema stays a JSON string.
    nlohmann::json toJson() const;
    /// Throws ReasoningError (decoding) when a key is missing or not a string.
    static ReasoningTool fromJson(const nlohmann::json &json);
};

} // namespace sayvelo
