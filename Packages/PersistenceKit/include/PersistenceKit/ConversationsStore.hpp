// Saving and reading agent chats and their messages.
#pragma once

#include "PersistenceKit/AgentConversation.hpp"
#include "PersistenceKit/AgentMessage.hpp"

#include <Core/AppClock.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class Database;

/// The store of agent conversations and messages. Every operation is one transaction; failed
/// writes throw `PersistenceError::writeFailed` and change nothing, failed reads (a row that
/// cannot be read included) throw `PersistenceError::readFailed`. No change callback.
/// Any thread; holds no mutable state. Owned by the composition root; borrows the `Database`.
class ConversationsStore {
public:
    explicit ConversationsStore(Database &database, const AppClock &clock);

    /// Stores a copy with `updatedAt` set to now (to the millisecond) and returns it; an existing
    /// row is overwritten in place, so its messages stay.
    AgentConversation save(const AgentConversation &conversation);
    /// Most recently updated first, at most `limit` (negative: no bound).
    std::vector<AgentConversation> list(std::int64_t limit);
    /// The conversation with exactly this id.
    std::optional<AgentConversation> find(std::string_view id);
    /// Deletes the conversation and its messages; returns whether there was one.
    bool deleteConversation(std::string_view id);

    /// Stores the message (replacing a stored one with the same id) and sets the conversation's
    /// `updated_at` to now, both in one transaction. An unknown conversation fails.
    AgentMessage append(const AgentMessage &message);
    /// The conversation's messages, oldest `createdAt` first.
    std::vector<AgentMessage> messages(std::string_view conversationID);
    /// Sets the message's content and tool-call text (absent stores NULL); nothing else changes.
    /// No matching message is no error.
    void updateContent(std::string_view id, std::string_view content,
                       const std::optional<std::string> &toolCallsJSON);

private:
    Database &m_database;
    const AppClock &m_clock;
};

} // namespace sayvelo
