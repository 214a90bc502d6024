// The chat view model with the real agent loop, tools, settings and SQLite, and a scripted model.
#include "AgentTestSupport.hpp"

#include <PersistenceKit/PersistenceError.hpp>
#include <ReasoningKit/ReasoningError.hpp>

#include <Core/Uuid.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using Kind = AgentViewModel::State::Kind;
using Role = AgentMessage::Role;
using State = AgentViewModel::State;

// Drives the chat view model through whole turns and checks the screen's messages, the database
// rows and the state after each. A test scripts the model's replies, sends a draft, and pumps the
// main queue by hand until the work has ended or a condition holds; nothing reaches the view
// model's main thread side without that pumping. Held replies freeze a turn in mid-stream, which
// makes cancelling, a second send or a new conversation repeatable. SQLite triggers stand in for a
// failing disk.
std::vector<Role> roles(const std::vector<AgentMessage> &messages)
{
    std::vector<Role> result;
    for (const auto &message : messages) {
        result.push_back(message.role);
    }
    return result;
}

// One scripted turn: what the model sends, what the reply bubble shows on the way, what is
// stored, the final state and the credits reported.
struct TurnCase {
    const char *name;
    // One entry per request to the model, not per turn: a reply with a tool call makes the loop
    // ask again and use up the next entry.
    std::vector<test::Reply> replies;
    bool cloudMode;
    // The distinct, non-empty texts of the reply bubble, in the order they appeared.
    std::vector<std::string> shown;
    std::string stored;
    State state;
    // One element per callback, so an empty list means that no credits were reported at all.
    std::vector<int> credits;
};

TEST(AgentViewModel, TurnsStreamIntoTheReplyAndEndInTheirState)
{
    using namespace test;
    // The stores are empty, so this call succeeds with an empty list and the loop goes on to its
    // second request.
    const auto searchCall = ReasoningStreamEvent::ToolCall{"c1", "list_transcriptions", "{}"};
    // Deltas append, also across requests, and a non-empty final replaces all text so far:
    // "Looking. Nothing" becomes "Nothing yet." An empty final changes nothing. Two errors are
    // told apart by whether any event arrived: usage without text is an empty response, while no
    // event is no response. In Cloud Mode the usages are not added up; 1000/500 followed by
    // 3000/200 yields the single value 8. A turn that ends without text reports no credits.
    const TurnCase cases[] = {
        {"deltas then a final",
         {{{delta("Hel"), delta("lo"), finalMessage("Hello!")}}},
         false,
         {"Hel", "Hello", "Hello!"},
         "Hello!",
         State::idle(),
         {}},
        {"a delta then an empty final",
         {{{delta("Hi"), finalMessage("")}}},
         false,
         {"Hi"},
         "Hi",
         State::idle(),
         {}},
        {"several hops append their deltas",
         {{{delta("Looking. "), ReasoningStreamEvent::toolCall(searchCall)}},
          {{delta("Nothing yet.")}}},
         false,
         {"Looking. ", "Looking. Nothing yet."},
         "Looking. Nothing yet.",
         State::idle(),
         {}},
        {"a later hop's final replaces the text before it",
         {{{delta("Looking. "), ReasoningStreamEvent::toolCall(searchCall)}},
          {{delta("Nothing"), finalMessage("Nothing yet.")}}},
         false,
         {"Looking. ", "Looking. Nothing", "Nothing yet."},
         "Nothing yet.",
         State::idle(),
         {}},
        {"usage only",
         {{{usage(10, 0)}}},
         true,
         {},
         "",
         State::error("Provider returned an empty response."),
         {}},
        {"no event at all",
         {{}},
         false,
         {},
         "",
         State::error("Provider returned no response. Check API key, model, and network."),
         {}},
        {"two usages in Cloud Mode report the last",
         {{{delta("Done."), usage(1000, 500), usage(3000, 200)}}},
         true,
         {"Done."},
         "Done.",
         State::idle(),
         {8}},
        {"usage of an own-key turn costs no credits",
         {{{delta("Done."), usage(1000, 500)}}},
         false,
         {"Done."},
         "Done.",
         State::idle(),
         {}},
        {"a failing model keeps its text and the warning",
         {{{delta("Partial")}, ReasoningError::network("connection reset")}},
         false,
         {"Partial", "Partial\n\n\u26A0\uFE0F Network error: connection reset"},
         "Partial\n\n\u26A0\uFE0F Network error: connection reset",
         State::error("Network error: connection reset"),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChatHarness chat;
        if (c.cloudMode) {
            chat.settings.set(SettingKeys::cloudDeviceAPIKey(), std::string("device-key"));
        }
        chat.reasoner->script(c.replies);
        std::vector<int> credits;
        chat.model->setOnCloudRequestCompleted([&](int value) { credits.push_back(value); });
        std::vector<std::string> shown;
        chat.model->addObserver([&](AgentViewModel::Change change) {
            const auto &messages = chat.model->messages();
            // Records a text only once the reply bubble stands beside the user message, and skips
            // repeats, since a change notice can come without new text. The test for an empty list
            // must come before back(), which needs an element.
            if (change == AgentViewModel::Change::Messages && messages.size() == 2 &&
                (shown.empty() || shown.back() != messages.back().content) &&
                !messages.back().content.empty()) {
                shown.push_back(messages.back().content);
            }
        });
        // The blanks around the draft are there to be trimmed; the stored message below is just
        // "hello there".
        ASSERT_TRUE(chat.say("  hello there \n"));
        EXPECT_EQ(chat.model->state(), c.state);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(credits, c.credits);
        // The client is chosen once per turn, even when a tool call leads to a second request.
        ASSERT_EQ(chat.madeFor.size(), 1u);
        // Both keys are set in the Cloud Mode cases, and the device key wins.
        EXPECT_EQ(chat.madeFor.front().apiKey, c.cloudMode ? "device-key" : "sk-test");
        const auto stored = chat.stored();
        ASSERT_EQ(roles(stored), (std::vector<Role>{Role::User, Role::Assistant}));
        EXPECT_EQ(stored[0].content, "hello there");
        EXPECT_EQ(stored[1].content, c.stored);
        EXPECT_EQ(chat.model->messages().back().content, c.shown.empty() ? "" : c.shown.back());
        for (const auto &message : stored) {
            // Holds for the turns with a tool call too: the call and its result serve the running
            // loop and are not written to the conversation.
            EXPECT_FALSE(message.toolCallsJSON || message.toolCallID || message.toolName);
        }
        EXPECT_TRUE(chat.model->draft().empty());
    }
}

// Opening a conversation fixes three things: its provider, its model and a title cut from the
// first message.
TEST(AgentViewModel, FirstSendOpensAndTitlesTheConversationWithUpperCaseIds)
{
    test::ChatHarness chat;
    chat.settings.set(SettingKeys::reasoningModel(), std::string("gpt-test"));
    chat.reasoner->script({{{test::delta("Sure.")}}, {{test::delta("Again.")}}});
    ASSERT_TRUE(chat.say("Summarise my notes about the quarterly planning meeting"));

    const auto conversation = chat.model->conversation();
    ASSERT_TRUE(conversation);
    // The title is the first 40 characters of the message, cut in the middle of "planning".
    EXPECT_EQ(conversation->title, "Summarise my notes about the quarterly p");
    EXPECT_EQ(conversation->provider, "openai");
    EXPECT_EQ(conversation->model, "gpt-test");
    // The title is checked in memory and in the database because the view model keeps its own copy
    // of the conversation.
    EXPECT_EQ(chat.stores.conversations.find(conversation->id)->title, conversation->title);

    // The model is fixed when the conversation opens; later messages leave the title alone.
    chat.settings.set(SettingKeys::reasoningModel(), std::string("gpt-other"));
    ASSERT_TRUE(chat.say("And the budget?"));
    EXPECT_EQ(chat.stores.conversations.find(conversation->id)->title,
              "Summarise my notes about the quarterly p");
    // Both requests name gpt-test, although the setting was changed to gpt-other between them.
    for (const auto &request : chat.reasoner->requests()) {
        EXPECT_EQ(request.model, "gpt-test");
    }

    std::vector<std::string> ids{conversation->id};
    for (const auto &message : chat.stored()) {
        ids.push_back(message.id);
        EXPECT_EQ(message.conversationID, conversation->id);
    }
    // One conversation id plus two messages for each of the two turns.
    ASSERT_EQ(ids.size(), 5u);
    for (const auto &id : ids) {
        const auto parsed = Uuid::parse(id);
        ASSERT_TRUE(parsed) << id;
        EXPECT_EQ(id, parsed->uppercaseString());
    }
}

// Before the model is asked, an empty assistant message is added to receive the reply. Sending it
// along would end the history with a blank assistant turn, so the request must stop at the user's
// message.
TEST(AgentViewModel, EveryTurnSendsTheHistoryWithoutItsOwnPlaceholder)
{
    test::ChatHarness chat;
    chat.reasoner->script({{{test::delta("First reply")}}, {{test::delta("Second reply")}}});
    ASSERT_TRUE(chat.say("first"));
    ASSERT_TRUE(chat.say("second"));

    const auto requests = chat.reasoner->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].system, AgentViewModel::systemPrompt());
    EXPECT_EQ(requests[0].temperature, 0.3);
    EXPECT_EQ(requests[0].maxTokens, 2048);
    // No model was set in this test, so this is the default.
    EXPECT_EQ(requests[0].model, "gpt-4.1-mini");
    EXPECT_EQ(requests[0].tools.size(), 3u);
    EXPECT_EQ(requests[0].messages, std::vector<ReasoningMessage>{ReasoningMessage::user("first")});
    // By the second turn the first reply is ordinary history and is sent in full, between the two
    // user messages.
    EXPECT_EQ(requests[1].messages,
              (std::vector<ReasoningMessage>{ReasoningMessage::user("first"),
                                             ReasoningMessage::assistant("First reply"),
                                             ReasoningMessage::user("second")}));
    EXPECT_EQ(AgentViewModel::systemPrompt(),
              "You are the Sayvelo assistant. Keep replies short and actionable.\n\nYou have "
              "tools to search the user's notes, save a new note, and list\nrecent dictations. "
              "Call a tool when it will clearly help; otherwise\nanswer directly.");
}

TEST(AgentViewModel, WithoutAKeyTheMessageStaysAndTheErrorNamesTheProvider)
{
    test::ChatHarness chat;
    // Removes the key the harness set on construction, which leaves no key at all.
    chat.settings.clear(SettingKeys::openAIAPIKey());
    ASSERT_TRUE(chat.say("hello"));
    EXPECT_EQ(chat.model->state(),
              State::error("No API key set for the openai provider. Open Settings → LLMs."));
    EXPECT_TRUE(chat.model->draft().empty());
    // The missing key is noticed after the user message is stored but before a reply bubble is
    // added, so no empty reply is left behind.
    EXPECT_EQ(roles(chat.model->messages()), std::vector<Role>{Role::User});
    EXPECT_EQ(roles(chat.stored()), std::vector<Role>{Role::User});
    EXPECT_TRUE(chat.reasoner->requests().empty());

    // The error does not block the next send once a key is there.
    chat.settings.set(SettingKeys::openAIAPIKey(), std::string("sk-test"));
    chat.reasoner->script({{{test::delta("Hi!")}}});
    ASSERT_TRUE(chat.say("again"));
    EXPECT_EQ(chat.model->state(), State::idle());
}

TEST(AgentViewModel, BlankDraftsAndSecondSendsAreRefused)
{
    test::ChatHarness chat;
    // A refused send also returns true here, since there is nothing to wait for. The draft keeps
    // its blanks, and no conversation is opened for it.
    ASSERT_TRUE(chat.say(" \n\t "));
    EXPECT_EQ(chat.model->draft(), " \n\t ");
    EXPECT_FALSE(chat.model->conversation());

    // A second send while the first is still starting its turn.
    chat.reasoner->script({{{test::delta("One")}, std::nullopt, true}});
    chat.model->setDraft("first");
    chat.model->run(chat.model->send());
    // The queue has not been pumped since the first send, so the refusal cannot depend on the
    // state having reached streaming.
    chat.model->run(chat.model->send());
    ASSERT_TRUE(chat.until([&] { return chat.model->state().is(Kind::Streaming); }));
    // And while it streams.
    chat.model->setDraft("second");
    chat.model->run(chat.model->send());
    // A refused send must not lose what the user typed.
    EXPECT_EQ(chat.model->draft(), "second");
    // Without the release the held reply never ends, and settle would have no end of work to find.
    chat.reasoner->release();
    ASSERT_TRUE(chat.settle());
    // One request in total shows that neither of the two extra sends got through.
    EXPECT_EQ(chat.reasoner->requests().size(), 1u);
    EXPECT_EQ(roles(chat.stored()), (std::vector<Role>{Role::User, Role::Assistant}));
}

TEST(AgentViewModel, CancelKeepsThePartialReplyAndALateFinishCannotTouchTheNextTurn)
{
    test::ChatHarness chat;
    // Both replies are held. The first ends by the cancel and the second by the release, so the
    // two turns overlap in between.
    chat.reasoner->script({{{test::delta("Hel")}, std::nullopt, true},
                           {{test::delta("Second")}, std::nullopt, true}});
    chat.model->setDraft("first");
    chat.model->run(chat.model->send());
    // Cancelling earlier could come before the delta, and there would be no partial text to keep.
    ASSERT_TRUE(chat.until([&] {
        return chat.model->messages().size() == 2 && chat.model->messages()[1].content == "Hel";
    }));
    const auto firstReply = chat.model->messages()[1].id;

    chat.model->cancelTurn();
    // Checked without pumping the queue: the state is idle as soon as cancelTurn returns, which is
    // what allows the next send.
    EXPECT_EQ(chat.model->state(), State::idle());

    // The next turn starts at once, while the cancelled one is still winding down.
    chat.model->setDraft("second");
    chat.model->run(chat.model->send());
    ASSERT_TRUE(chat.until([&] {
        return chat.model->messages().size() == 4 && chat.model->messages()[3].content == "Second";
    }));
    // The cancelled turn writes its partial text later, from its own winding down, so the test
    // waits for the row instead of reading it at once.
    ASSERT_TRUE(chat.until([&] { return chat.stored().size() == 4 && chat.stored()[1].content == "Hel"; }));
    // Delivers whatever the first turn still had queued. If its ending were applied to the current
    // turn, the state below would be idle instead of streaming.
    chat.queue.runUntilIdle();
    EXPECT_EQ(chat.model->state(), State::streaming());
    EXPECT_EQ(chat.model->messages()[1].content, "Hel");
    // The same id shows that the partial text went into the existing reply row and not into a new
    // one.
    EXPECT_EQ(chat.stored()[1].id, firstReply);
    // The cancelled loop asked the model nothing more.
    EXPECT_EQ(chat.reasoner->requests().size(), 2u);

    chat.reasoner->release();
    ASSERT_TRUE(chat.settle());
    EXPECT_EQ(chat.model->state(), State::idle());
    EXPECT_EQ(chat.stored()[3].content, "Second");
}

// A store that refuses one write, and what the chat shows and keeps then.
struct StoreFailureCase {
    const char *name;
    // The middle of a CREATE TRIGGER statement: the timing, the table and, for some cases, a
    // condition that picks one kind of write.
    const char *trigger;
    bool errorShown;
    bool conversationKept;
    // What must be left in the input field after the send.
    const char *draft;
    std::vector<Role> shown;
    std::vector<Role> stored;
};

TEST(AgentViewModel, AFailingStoreAtEachStepShowsTheErrorAndKeepsWhatItCan)
{
    // The cases follow the order of the writes in a turn. Until the user message is stored, a
    // failure gives the draft back, so "hello" can be sent again; after that the draft stays
    // empty. A failed title is the exception: it shows no error and the turn goes on. A failed
    // write of the reply's text leaves the row in place, hence two stored roles.
    const StoreFailureCase cases[] = {
        {"the conversation", "BEFORE INSERT ON agent_conversations", true, false, "hello", {}, {}},
        {"the title", "BEFORE UPDATE OF title ON agent_conversations", false, true, "",
         {Role::User, Role::Assistant}, {Role::User, Role::Assistant}},
        {"the user message", "BEFORE INSERT ON agent_messages WHEN NEW.role = 'user'", true, true,
         "hello", {}, {}},
        {"the reply", "BEFORE INSERT ON agent_messages WHEN NEW.role = 'assistant'", true, true,
         "", {Role::User}, {Role::User}},
        {"the reply's text", "BEFORE UPDATE OF content ON agent_messages", true, true, "",
         {Role::User, Role::Assistant}, {Role::User, Role::Assistant}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ChatHarness chat;
        chat.stores.exec(std::string("CREATE TRIGGER refuse ") + c.trigger +
                         " BEGIN SELECT RAISE(ABORT, 'disk is gone'); END");
        // Scripted even for the cases that fail before the model is asked; there the replies
        // simply stay unused.
        chat.reasoner->script({{{test::delta("Hi!")}}, {{test::delta("Again!")}}});
        ASSERT_TRUE(chat.say("hello"));
        if (c.errorShown) {
            // The text after the colon is the message raised by the trigger, passed on unchanged.
            EXPECT_EQ(chat.model->state(), State::error("Couldn't save: disk is gone"));
        } else {
            EXPECT_EQ(chat.model->state(), State::idle());
        }
        EXPECT_EQ(chat.model->conversation().has_value(), c.conversationKept);
        EXPECT_EQ(chat.model->draft(), c.draft);
        EXPECT_EQ(roles(chat.model->messages()), c.shown);
        // When no conversation was opened, stored() returns an empty list, which matches the first
        // case.
        EXPECT_EQ(roles(chat.stored()), c.stored);
        if (!c.shown.empty() && c.shown.back() == Role::Assistant) {
            // The reply stays readable on screen even when the database refused its text.
            EXPECT_EQ(chat.model->messages().back().content, "Hi!");
        }
    }
}

// A failed title must not make the next send open another conversation, which would take the first
// exchange off the screen.
TEST(AgentViewModel, AConversationThatCannotBeTitledKeepsTheChatOnScreen)
{
    test::ChatHarness chat;
    chat.stores.exec("CREATE TRIGGER refuse BEFORE UPDATE OF title ON agent_conversations BEGIN "
                     "SELECT RAISE(ABORT, 'disk is gone'); END");
    chat.reasoner->script({{{test::delta("One")}}, {{test::delta("Two")}}});
    ASSERT_TRUE(chat.say("first"));
    const auto id = chat.model->conversation()->id;
    ASSERT_TRUE(chat.say("second"));
    EXPECT_EQ(chat.model->conversation()->id, id);
    EXPECT_EQ(chat.model->messages().size(), 4u);
    EXPECT_EQ(chat.stored().size(), 4u);
    // Each title update was refused, so the row keeps the title it was created with.
    EXPECT_EQ(chat.stores.conversations.find(id)->title, "New chat");
}

TEST(AgentViewModel, StartingANewConversationEmptiesTheListAndAStreamingReplyGoesOnlyToTheStore)
{
    test::ChatHarness chat;
    chat.reasoner->script({{{test::delta("Hel")}, std::nullopt, true}});
    chat.model->setDraft("first");
    chat.model->run(chat.model->send());
    // Two messages mean that the user message and the reply bubble exist, so the turn is under way
    // and has a row to finish into.
    ASSERT_TRUE(chat.until([&] { return chat.model->messages().size() == 2; }));
    const auto first = chat.model->conversation()->id;

    chat.model->run(chat.model->startNewConversation());
    // Starting a conversation runs as a routine on the queue, so the switch is visible only after
    // pumping; the changed id marks it.
    ASSERT_TRUE(chat.until([&] { return chat.model->conversation()->id != first; }));
    EXPECT_TRUE(chat.model->messages().empty());
    EXPECT_EQ(chat.model->conversation()->title, "New chat");

    // The reply ends only now, while another conversation is on screen. The finished text must
    // reach its own conversation's row by id and must not add a bubble to the new, empty list.
    chat.reasoner->release();
    ASSERT_TRUE(chat.settle());
    EXPECT_TRUE(chat.model->messages().empty());
    EXPECT_EQ(chat.model->state(), State::idle());
    EXPECT_EQ(chat.stores.conversations.messages(first).back().content, "Hel");
}

TEST(AgentViewModel, ReleasingTheModelMidTurnStopsTheTurnSafely)
{
    test::ChatHarness chat;
    chat.reasoner->script({{{test::delta("Hel")}, std::nullopt, true}});
    chat.model->setDraft("first");
    chat.model->run(chat.model->send());
    ASSERT_TRUE(chat.until([&] { return chat.model->messages().size() == 2; }));
    const auto conversation = chat.model->conversation()->id;
    // Destroys the view model while its reply is still held open. From here on settle() and
    // stored() cannot be used, because both go through the model; the test pumps the queue and
    // reads the store directly.
    chat.model.reset();
    // Runs callbacks the turn had already queued, which must cope with the view model being gone.
    chat.queue.runUntilIdle();
    const auto stored = chat.stores.conversations.messages(conversation);
    ASSERT_EQ(stored.size(), 2u);
    // The reply row was stored empty when the turn began, and its text is written when a turn
    // ends. A destroyed model skips that write, so "Hel" is not kept, unlike after cancelTurn.
    EXPECT_EQ(stored[1].content, "");
}

} // namespace
} // namespace sayvelo
