// The agent conversation store's statements.
#include "PersistenceKit/ConversationsStore.hpp"

#include "PersistenceKit/Database.hpp"
#include "StoreSupport.hpp"

#include <Core/Assert.hpp>

#include <fmt/format.h>

namespace sayvelo {
namespace {

// Shared by `list` and `find`. Columns are looked up by name, so SELECT * does not tie this reader
// to the table's column order.
AgentConversation readConversation(const store::Row &row)
{
    return AgentConversation{
        .id = row.text("id"),
        .title = row.text("title"),
        .provider = row.text("provider"),
        .model = row.text("model"),
        .createdAt = row.date("created_at"),
        .updatedAt = row.date("updated_at"),
        .userID = row.optionalText("user_id"),
    };
}

AgentMessage readMessage(const store::Row &row)
{
    const auto roleText = row.text("role");
    const auto role = AgentMessage::roleFromRawValue(roleText);
    // A role text outside the known four is raised as a read failure that names it, instead of
    // being mapped to some default role and misattributing the message.
    if (!role) {
        throw PersistenceError::readFailed(fmt::format("unknown message role \"{}\"", roleText));
    }
    return AgentMessage{
        .id = row.text("id"),
        .conversationID = row.text("conversation_id"),
        .role = *role,
        .content = row.text("content"),
        .toolCallsJSON = row.optionalText("tool_calls_json"),
        .toolCallID = row.optionalText("tool_call_id"),
        .toolName = row.optionalText("tool_name"),
        .createdAt = row.date("created_at"),
    };
}

} // namespace

// These texts are what the `role` column holds. Changing one would make rows already stored under
// the old text unreadable for `readMessage`.
std::string_view AgentMessage::rawValue(Role role)
{
    switch (role) {
    case Role::System:
        return "system";
    case Role::User:
        return "user";
    case Role::Assistant:
        return "assistant";
    case Role::Tool:
        return "tool";
    }
    // Reached only when `role` holds a value outside the enumerators, such as one made by a cast.
    SAYVELO_UNREACHABLE("unknown message role");
}

// Finds the role by comparing `text` with `rawValue` of each, so the spellings exist in one place.
// The match is exact: "user" gives `User`, "User" gives nothing. A new role must be added to this
// list as well, or its messages could be written but not read back.
std::optional<AgentMessage::Role> AgentMessage::roleFromRawValue(std::string_view text)
{
    for (auto role : {Role::System, Role::User, Role::Assistant, Role::Tool}) {
        if (rawValue(role) == text) {
            return role;
        }
    }
    return std::nullopt;
}

ConversationsStore::ConversationsStore(Database &database, const AppClock &clock)
    : m_database(database), m_clock(clock)
{
}

// Returns the conversation as stamped here; the argument keeps its old `updatedAt`, so callers
// should go on with the returned copy.
AgentConversation ConversationsStore::save(const AgentConversation &conversation)
{
    auto stored = conversation;
    // Whatever `updatedAt` the caller passed is replaced. Cutting the time to milliseconds here
    // lets the returned copy and the bound value carry the same instant.
    stored.updatedAt = DateCodec::truncatedToMilliseconds(m_clock.now());
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // Overwritten in place: a REPLACE would delete the row and its messages with it.
        auto &statement = store::statement(db, R"(INSERT INTO agent_conversations
    (id, title, provider, model, created_at, updated_at, user_id)
VALUES (?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
    title = excluded.title,
    provider = excluded.provider,
    model = excluded.model,
    created_at = excluded.created_at,
    updated_at = excluded.updated_at,
    user_id = excluded.user_id)");
        statement.bind(1, stored.id);
        statement.bind(2, stored.title);
        statement.bind(3, stored.provider);
        statement.bind(4, stored.model);
        // The creation time comes from the caller and also overwrites the stored one on conflict,
        // so saving an existing conversation again must carry its original `createdAt`.
        store::bindDate(statement, 5, stored.createdAt);
        store::bindDate(statement, 6, stored.updatedAt);
        store::bindText(statement, 7, stored.userID);
        statement.exec();
    });
    return stored;
}

// Most recently changed first. Both `save` and `append` renew `updated_at`, so either moves a
// conversation to the front. A negative limit sets no bound in SQLite.
std::vector<AgentConversation> ConversationsStore::list(std::int64_t limit)
{
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(
            db, "SELECT * FROM agent_conversations ORDER BY updated_at DESC LIMIT ?");
        statement.bind(1, limit);
        return store::collect(statement, readConversation);
    });
}

std::optional<AgentConversation> ConversationsStore::find(std::string_view id)
{
    return store::findOne(m_database.writer(), "SELECT * FROM agent_conversations WHERE id = ?", id,
                          readConversation);
}

// Only the conversation's row is named in the statement; this method issues no separate delete for
// its messages.
bool ConversationsStore::deleteConversation(std::string_view id)
{
    return store::changeOne(m_database.writer(), "DELETE FROM agent_conversations WHERE id = ?",
                            id);
}

// Stores the message and renews its conversation's time in one write callback. A message whose id
// exists is overwritten in full, its conversation included, so appending it under another
// conversation moves it there, and only that new conversation gets a new time. The message is
// returned as passed in.
AgentMessage ConversationsStore::append(const AgentMessage &message)
{
    // This time is for the conversation only; the message keeps its own `createdAt`. A message
    // created at 9:00 and appended at 10:00 sorts at 9:00 in `messages`, while its conversation
    // sorts at 10:00 in `list`.
    const auto now = m_clock.now();
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &insert = store::statement(db, R"(INSERT INTO agent_messages
    (id, conversation_id, role, content, tool_calls_json, tool_call_id, tool_name, created_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(id) DO UPDATE SET
    conversation_id = excluded.conversation_id,
    role = excluded.role,
    content = excluded.content,
    tool_calls_json = excluded.tool_calls_json,
    tool_call_id = excluded.tool_call_id,
    tool_name = excluded.tool_name,
    created_at = excluded.created_at)");
        insert.bind(1, message.id);
        insert.bind(2, message.conversationID);
        insert.bind(3, std::string(AgentMessage::rawValue(message.role)));
        insert.bind(4, message.content);
        store::bindText(insert, 5, message.toolCallsJSON);
        store::bindText(insert, 6, message.toolCallID);
        store::bindText(insert, 7, message.toolName);
        store::bindDate(insert, 8, message.createdAt);
        insert.exec();

        // Without this update, `list` would keep ordering the conversation by its last `save` and
        // ignore newer messages.
        auto &bump =
            store::statement(db, "UPDATE agent_conversations SET updated_at = ? WHERE id = ?");
        store::bindDate(bump, 1, now);
        bump.bind(2, message.conversationID);
        bump.exec();
    });
    return message;
}

// Oldest first by the `createdAt` the callers supplied, not by the order of the `append` calls. An
// unknown conversation gives an empty list, the same as one without messages.
std::vector<AgentMessage> ConversationsStore::messages(std::string_view conversationID)
{
    return store::readOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(
            db, "SELECT * FROM agent_messages WHERE conversation_id = ? ORDER BY created_at ASC");
        statement.bind(1, std::string(conversationID));
        return store::collect(statement, readMessage);
    });
}

// Replaces both columns of an existing message and leaves its role and creation time alone. Unlike
// `append`, it does not renew the conversation's `updated_at`, so the order of `list` stays as it
// was. An id that is not stored matches no row, and the caller is not told.
void ConversationsStore::updateContent(std::string_view id, std::string_view content,
                                       const std::optional<std::string> &toolCallsJSON)
{
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        auto &statement = store::statement(
            db, "UPDATE agent_messages SET content = ?, tool_calls_json = ? WHERE id = ?");
        statement.bind(1, std::string(content));
        // The column is set on each call, so leaving out the tool calls does not keep the earlier
        // ones; to preserve them the caller must pass them again.
        store::bindText(statement, 2, toolCallsJSON);
        statement.bind(3, std::string(id));
        statement.exec();
    });
}

} // namespace sayvelo
