// One Cloud Mode chat turn through the real OpenAI Responses client against a local server whose
// tool call saves a note in the real stores.
#include "AgentTestSupport.hpp"

#include "Dictation/DictationEngineFactory.hpp"

#include "ProviderTestSupport.hpp"

#include <Core/SystemClock.hpp>
#include <ReasoningKit/HttpSession.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <mutex>

namespace sayvelo {
namespace {

using nlohmann::json;

// Runs a single chat turn against a local HTTP server that plays the model service. The helpers
// build the streamed events, and the server's answer depends on the request count: a tool call
// first, then the text. The test wires a chat harness to a real HTTP client, sends one message,
// and then checks the chat, the stored note and the recorded requests. The server, clocks and
// engine factory are declared before the harness, so they outlive it.
json textDelta(const std::string &text)
{
    return {{"type", "response.output_text.delta"},
            {"item_id", "msg_1"},
            {"output_index", 0},
            {"content_index", 0},
            {"delta", text}};
}

json completed(int input, int output)
{
    return {{"type", "response.completed"},
            {"response",
             {{"id", "resp"},
              {"status", "completed"},
              {"usage", {{"input_tokens", input}, {"output_tokens", output}}}}}};
}

// The first request asks to save a note; the second, which must carry the call and its result
// as the real service demands, answers in two deltas.
test::ScriptedResponse answer(const test::RecordedRequest &request, int index)
{
    // Call id call_1 links this request for a note to the result the client must send back next.
    if (index == 0) {
        const json call = {{"type", "function_call"},
                           {"id", "fc_1"},
                           {"call_id", "call_1"},
                           {"name", "save_note"},
                           {"arguments", R"({"title":"Trip/plan","content_markdown":"Pack the tent"})"},
                           {"status", "completed"}};
        return test::sseResponse(test::namedEventChunks(
            {{{"type", "response.output_item.added"}, {"output_index", 0}, {"item", call}},
             {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", call}},
             completed(400, 20)}));
    }
    const auto input = json::parse(request.body).at("input");
    const bool answered = std::any_of(input.begin(), input.end(), [](const json &item) {
        return item.value("type", std::string()) == "function_call_output";
    });
    // A client that drops the tool result gets a 400 here, so the turn ends in an error instead of
    // quietly passing with the scripted text.
    if (!answered) {
        return test::jsonError(400, {{"error", {{"message", "No tool output found."}}}});
    }
    return test::sseResponse(test::namedEventChunks(
        {textDelta("Saved "), textDelta("your note."), completed(1000, 500)}));
}

TEST(AgentEndToEnd, ACloudTurnSavesANoteThroughTheToolAndStreamsTheReply)
{
    // Before the server, which answers with them until it stops.
    std::mutex mutex;
    int replies = 0;
    test::TestHttpServer server;
    // The lock guards the counter because the handler does not run on the test's own thread. The
    // post-increment gives the first request index 0 and the next one index 1.
    server.setHandler([&](const test::RecordedRequest &request) {
        std::lock_guard lock(mutex);
        return answer(request, replies++);
    });
    ManualClock engineClock;
    SystemClock httpClock;
    ProviderEngineFactory engines(
        {nullptr, nullptr, nullptr, std::make_shared<HttpSession>(httpClock), &engineClock, {}});
    test::ChatHarness chat(server.baseUrl(), [&](const ChatClientChoice &choice) {
        return engines.makeChatClient(choice);
    });
    // The harness has already set an own key, sk-test. Adding a device key switches the turn to
    // the cloud, which the bearer header checked below confirms.
    chat.settings.set(SettingKeys::cloudDeviceAPIKey(), std::string("device-key"));
    std::vector<int> credits;
    chat.model->setOnCloudRequestCompleted([&](int value) { credits.push_back(value); });

    ASSERT_TRUE(chat.say("Note my trip plan: pack the tent"));

    ASSERT_EQ(chat.model->state(), AgentViewModel::State::idle())
        << chat.model->state().description();
    // Just the user message and the reply are listed; the tool call and its result get no message
    // of their own.
    ASSERT_EQ(chat.model->messages().size(), 2u);
    EXPECT_EQ(chat.model->messages()[1].content, "Saved your note.");
    EXPECT_EQ(chat.stored()[1].content, "Saved your note.");
    // One value for the whole turn, although the turn made two requests that each reported usage.
    EXPECT_EQ(credits, std::vector<int>{6});

    const auto notes = chat.stores.notes.list();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Trip/plan");
    EXPECT_EQ(notes[0].contentMarkdown, "Pack the tent");
    EXPECT_EQ(chat.stores.vectors.count(), 1);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/responses");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer device-key");
    const auto first = json::parse(requests[0].body);
    EXPECT_EQ(first.at("model"), "gpt-4.1-mini");
    EXPECT_EQ(first.at("instructions"), AgentViewModel::systemPrompt());
    EXPECT_EQ(first.at("tools").size(), 3u);
    std::string output;
    const auto second = json::parse(requests[1].body);
    // If no tool result was sent, output stays empty and the comparison below fails.
    for (const auto &item : second.at("input")) {
        if (item.value("type", std::string()) == "function_call_output") {
            output = item.at("output").get<std::string>();
        }
    }
    // The text was already decoded from the request's JSON, so the backslash before the slash was
    // written by the tool itself.
    EXPECT_EQ(output, R"({"id":")" + notes[0].id + R"(","title":"Trip\/plan"})");
}

} // namespace
} // namespace sayvelo
