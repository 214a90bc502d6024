// Tests of the agent conversation store.
#include <PersistenceKit/ConversationsStore.hpp>

#include <PersistenceKit/PersistenceError.hpp>

#include "TestDatabase.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::ids;
using test::testInstant;
using testing::ElementsAre;
using testing::IsEmpty;

// Runs a ConversationsStore against a test database and a clock the tests set by hand, so
// timestamps and orderings are exact. Most checks write through the store and read back through
// it, while raw SQL is used to count rows or plant one the store could not write. Saving and
// appending stamp the conversation's updatedAt from the clock, which in turn decides the list
// order; updating a message's content does not. Messages need an existing conversation, so the
// tests save one before they append.
AgentConversation conversation(std::string id, std::string title = "New chat")
{
    return AgentConversation{.id = std::move(id),
                             .title = std::move(title),
                             .provider = "openai",
                             .model = "gpt",
                             .createdAt = testInstant(-1h),
                             .updatedAt = testInstant(-1h),
                             .userID = std::nullopt};
}

// The content is derived from createdAt, so messages made with different times also differ in text
// and a mix-up shows in a whole-value comparison.
AgentMessage message(std::string id, std::string conversationID, Instant createdAt,
                     AgentMessage::Role role = AgentMessage::Role::User)
{
    return AgentMessage{.id = std::move(id),
                        .conversationID = std::move(conversationID),
                        .role = role,
                        .content =
                            "text of " + std::to_string(createdAt.time_since_epoch().count()),
                        .toolCallsJSON = std::nullopt,
                        .toolCallID = std::nullopt,
                        .toolName = std::nullopt,
                        .createdAt = createdAt};
}

// GoogleTest builds a new fixture object for each test, so a moved clock does not carry over. The
// store takes the database and the clock in its constructor, so it must stay declared after both.
class ConversationsStoreTest : public testing::Test {
protected:
    test::TestDatabase m_db;
    test::TestClock m_clock{testInstant()};
    ConversationsStore m_store{m_db.database(), m_clock};
};

TEST_F(ConversationsStoreTest, SaveStampsUpdatedAtAndKeepsMessages)
{
    // The extra 456 microseconds must be gone from the returned updatedAt. If save returned the
    // finer value while the row held the shorter one, the comparison with find below would fail.
    m_clock.set(testInstant() + 456us);
    const auto saved = m_store.save(conversation("C1"));
    EXPECT_EQ(saved.updatedAt, testInstant());
    EXPECT_EQ(saved.createdAt, testInstant(-1h));
    EXPECT_EQ(m_store.find("C1"), saved);
    // Ids are matched by exact case: "c1" does not find "C1".
    EXPECT_EQ(m_store.find("c1"), std::nullopt);

    m_store.append(message("M1", "C1", testInstant()));
    m_clock.set(testInstant(1min));
    // Saving an existing id updates the conversation in place. The message appended before it must
    // survive, so the save may not work by deleting and reinserting the row with its messages.
    const auto retitled = m_store.save(conversation("C1", "First words"));
    EXPECT_EQ(retitled.updatedAt, testInstant(1min));
    EXPECT_EQ(m_store.find("C1")->title, "First words");
    EXPECT_THAT(ids(m_store.messages("C1")), ElementsAre("M1"));
}

TEST_F(ConversationsStoreTest, ListIsMostRecentlyUpdatedFirst)
{
    m_store.save(conversation("A"));
    m_clock.set(testInstant(1min));
    m_store.save(conversation("B"));
    EXPECT_THAT(ids(m_store.list(10)), ElementsAre("B", "A"));
    // A limit of 0 gives nothing, while a negative limit means no limit, as in SQLite's LIMIT.
    EXPECT_THAT(m_store.list(0), IsEmpty());
    EXPECT_THAT(ids(m_store.list(-1)), ElementsAre("B", "A"));

    // An append bumps its conversation to the time of the append, not the message's time.
    m_clock.set(testInstant(2min));
    m_store.append(message("M1", "A", testInstant(-1h)));
    EXPECT_THAT(ids(m_store.list(10)), ElementsAre("A", "B"));
    EXPECT_EQ(m_store.find("A")->updatedAt, testInstant(2min));
}

TEST_F(ConversationsStoreTest, AppendToAnUnknownConversationFailsAndStoresNothing)
{
    try {
        m_store.append(message("M1", "NOPE", testInstant()));
        // FAIL records the failure and returns from the test, so the catch block runs just for an
        // error thrown by append.
        FAIL() << "the append should fail";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Kind::WriteFailed);
    }
    // Counts the whole table with SQL, so a stray row would show whatever conversation it was
    // filed under.
    EXPECT_EQ(m_db.value("SELECT COUNT(*) FROM agent_messages"), "0");
}

TEST_F(ConversationsStoreTest, MessagesComeOldestFirstAndAppendReplacesById)
{
    m_store.save(conversation("C1"));
    // Appended out of order on purpose: 2s goes in before 1s, so insertion order would give a
    // different result from createdAt order.
    m_store.append(message("late", "C1", testInstant(2s)));
    m_store.append(message("early", "C1", testInstant(1s)));
    auto tool = message("tool", "C1", testInstant(3s), AgentMessage::Role::Tool);
    tool.toolCallsJSON = R"([{"id":"x"}])";
    tool.toolCallID = "call-1";
    tool.toolName = "search_notes";
    // Sets the three optional tool fields, which message() leaves empty, to check that they come
    // back both from append and from a later read.
    EXPECT_EQ(m_store.append(tool), tool);
    EXPECT_THAT(ids(m_store.messages("C1")), ElementsAre("early", "late", "tool"));
    EXPECT_EQ(m_store.messages("C1").back(), tool);

    // Same id with a later time: "early" moves from 1s to 4s, so it goes from first place to last,
    // and the count stays at three.
    auto replaced = message("early", "C1", testInstant(4s), AgentMessage::Role::Assistant);
    m_store.append(replaced);
    EXPECT_THAT(ids(m_store.messages("C1")), ElementsAre("late", "tool", "early"));
    EXPECT_EQ(m_store.messages("C1").back(), replaced);
}

TEST_F(ConversationsStoreTest, UpdateContentChangesOnlyContentAndToolCalls)
{
    m_store.save(conversation("C1"));
    auto placeholder = message("A1", "C1", testInstant(), AgentMessage::Role::Assistant);
    placeholder.content = "";
    placeholder.toolCallsJSON = "[]";
    m_store.append(placeholder);
    const auto conversationBefore = m_store.find("C1");

    // Moves the clock on so that a changed updatedAt would be noticed when the conversation is
    // compared with its earlier copy.
    m_clock.set(testInstant(5min));
    // Passing nullopt clears the stored "[]"; it does not mean "leave the tool calls alone".
    m_store.updateContent("A1", "The answer.", std::nullopt);
    auto expected = placeholder;
    expected.content = "The answer.";
    expected.toolCallsJSON = std::nullopt;
    EXPECT_THAT(m_store.messages("C1"), ElementsAre(expected));
    EXPECT_EQ(m_store.find("C1"), conversationBefore);

    // Unlike append to an unknown conversation, updating an unknown message is silently accepted.
    m_store.updateContent("missing", "x", std::string("[]")); // no error
}

TEST_F(ConversationsStoreTest, DeleteTakesTheMessagesWithIt)
{
    m_store.save(conversation("C1"));
    m_store.append(message("M1", "C1", testInstant()));
    // The result tells whether a conversation was deleted, so the second call with the same id
    // returns false instead of throwing.
    EXPECT_TRUE(m_store.deleteConversation("C1"));
    EXPECT_THAT(m_store.messages("C1"), IsEmpty());
    EXPECT_FALSE(m_store.deleteConversation("C1"));
}

TEST_F(ConversationsStoreTest, UnreadableRoleFailsTheRead)
{
    m_store.save(conversation("C1"));
    // Written with raw SQL because the store takes a Role value and has no way to write "wizard".
    m_db.exec("INSERT INTO agent_messages (id, conversation_id, role, content, created_at) "
              "VALUES ('M', 'C1', 'wizard', '', '2026-01-01 00:00:00.000')");
    try {
        (void)m_store.messages("C1");
        FAIL() << "the read should fail";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Kind::ReadFailed);
        // The error text must name the offending value, and one bad row fails the whole read
        // instead of being skipped.
        EXPECT_THAT(error.text(), testing::HasSubstr("wizard"));
    }
}

TEST(AgentMessage, RolesRoundTripThroughTheirRawText)
{
    for (auto role : {AgentMessage::Role::System, AgentMessage::Role::User,
                      AgentMessage::Role::Assistant, AgentMessage::Role::Tool}) {
        EXPECT_EQ(AgentMessage::roleFromRawValue(AgentMessage::rawValue(role)), role);
    }
    EXPECT_EQ(AgentMessage::rawValue(AgentMessage::Role::Assistant), "assistant");
    // Raw text is matched by exact case, and unknown text gives nullopt instead of a default role.
    EXPECT_EQ(AgentMessage::roleFromRawValue("User"), std::nullopt);
}

} // namespace
} // namespace sayvelo
