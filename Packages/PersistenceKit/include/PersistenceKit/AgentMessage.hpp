// One turn of an agent chat as it is stored.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// A row of the table "agent_messages". The tool fields are carried unchanged; the store gives
/// them no meaning. Plain value; any thread.
struct AgentMessage {
    /// Who wrote the message; stored as its raw text ("system", "user", "assistant", "tool").
    enum class Role { System, User, Assistant, Tool };

    std::string id;
    /// The `id` of the owning conversation.
    std::string conversationID;
    Role role = Role::User;
    /// May be empty.
    std::string content;
    std::optional<std::string> toolCallsJSON;
    std::optional<std::string> toolCallID;
    std::optional<std::string> toolName;
    Instant createdAt;

    /// The stored text of `role`.
    static std::string_view rawValue(Role role);
    /// The role stored as `text`, or nothing for a text that names no role.
    static std::optional<Role> roleFromRawValue(std::string_view text);

    friend bool operator==(const AgentMessage &, const AgentMessage &) = default;
};

} // namespace sayvelo
