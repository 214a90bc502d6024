// One agent chat as it is stored.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>

namespace sayvelo {

/// A row of the table "agent_conversations". Dates keep whole milliseconds in the database.
/// Plain value; any thread.
struct AgentConversation {
    /// An upper-case UUID text; the primary key.
    std::string id;
    std::string title;
    /// The reasoning-provider setting value, such as "openai".
    std::string provider;
    std::string model;
    Instant createdAt;
    Instant updatedAt;
    std::optional<std::string> userID;

    friend bool operator==(const AgentConversation &, const AgentConversation &) = default;
};

} // namespace sayvelo
