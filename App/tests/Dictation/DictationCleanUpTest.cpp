// The optional clean-up of a batch dictation against a local OpenAI Responses server.
#include "DictationHarness.hpp"

#include "Dictation/DictationEngineFactory.hpp"

#include <Core/SystemClock.hpp>
#include <ReasoningKit/HttpSession.hpp>

#include <Core/Log.hpp>
#include <TestSupport/TestHttpServer.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Frames one server-sent event. Its name is taken from the JSON's own "type", so the two can't
// disagree, and the empty line at the end is what completes the event for the reader. An event
// without a type throws.
std::string sse(const json &event)
{
    return "event: " + event.at("type").get<std::string>() + "\ndata: " + event.dump() + "\n\n";
}

// A complete answer in two events: the text as a single delta, then the completion that ends the
// response.
test::ScriptedResponse reply(const std::string &text)
{
    test::ScriptedResponse response;
    response.contentType = "text/event-stream";
    response.chunks = {
        sse({{"type", "response.output_text.delta"}, {"item_id", "msg_1"}, {"output_index", 0},
             {"content_index", 0}, {"delta", text}}),
        sse({{"type", "response.completed"},
             {"response",
              {{"id", "resp_1"},
               {"status", "completed"},
               {"usage", {{"input_tokens", 5}, {"output_tokens", 3}, {"total_tokens", 8}}}}}})};
    return response;
}

// Sends the OpenAI requests to the local server. It needs the server's address, so the server must
// exist before the harness is built.
test::DictationHarness::Options optionsFor(const test::TestHttpServer &server)
{
    test::DictationHarness::Options options;
    options.addresses.openAI = server.baseUrl();
    return options;
}

// Speech recognition stays scripted and always hears "um hello there", while the clean-up goes
// through the real chat engine over HTTP. The order of the members matters: the harness is built
// from the server's address, so the server comes first, and as members are destroyed in reverse,
// the harness goes before the server and the clock that its chat session uses.
class DictationCleanUpTest : public ::testing::Test {
protected:
    DictationCleanUpTest() : h(optionsFor(server))
    {
        // Two clocks are at work: the HTTP session gets the real one and the factory the
        // harness's, which the tests move by hand. The services a chat request does not need here
        // are left empty.
        h.engines.chat = std::make_shared<ProviderEngineFactory>(ProviderEngineFactory::Services{
            .http = nullptr,
            .models = nullptr,
            .processes = nullptr,
            .chatSession = std::make_shared<HttpSession>(m_httpClock),
            .clock = &h.clock,
            .webSockets = {}});
        h.engines.transcriber->result.text = "um hello there";
        h.set(SettingKeys::postProcessingEnabled(), true);
        h.start();
    }

    // The chat requests' idle time-outs run in real time, whatever the harness's clock does.
    SystemClock m_httpClock;
    test::TestHttpServer server;
    test::DictationHarness h;
};

// The cleaned text takes the place of the raw one in the paste and in the record, and the raw one
// is kept beside it.
TEST_F(DictationCleanUpTest, CleanedTextIsPastedAndTheRawTextKept)
{
    server.enqueue(reply("Hello there."));
    auto &finishing = h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"Hello there."});
    const auto records = h.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "Hello there.");
    EXPECT_EQ(records[0].originalText, "um hello there");

    // The clean-up uses the same OpenAI key as the transcription, though no test sets a key for
    // it.
    const auto body = json::parse(server.requests().at(0).body);
    EXPECT_EQ(server.requests()[0].path, "/v1/responses");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(body.at("model"), "gpt-4.1-mini");
}

// The model answers after the limit: at 6 s the raw text goes out and the failure is logged.
TEST_F(DictationCleanUpTest, SlowModelKeepsTheRawTextAtSixSeconds)
{
    LogCapture capture;
    test::ScriptedResponse slow;
    slow.contentType = "text/event-stream";
    // A line that starts with a colon is a comment in an event stream: bytes arrive, but no text.
    // The stall then leaves the response open, so nothing but the time limit can end the wait.
    slow.chunks = {": thinking\n\n"};
    slow.stallAfterChunks = true;
    server.enqueue(slow);
    auto &finishing = h.dictate(test::tone(1.0));
    // The request must have reached the server before the clock moves, or the time would not count
    // against the model's answer.
    ASSERT_TRUE(h.until([&] { return server.requestCount() == 1; }));
    h.clock.advance(5999ms);
    h.queue.runUntilIdle();
    EXPECT_FALSE(finishing.isDone());
    EXPECT_TRUE(h.paster.texts().empty());
    h.clock.advance(1ms);
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"um hello there"});
    EXPECT_FALSE(h.records().at(0).originalText.has_value());
    const auto lines = capture.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const CapturedLogLine &line) {
        return line.category == "DictationCoordinator" &&
               line.message.starts_with("post-processing failed:");
    })) << capture.joined();
    // Ends the response that is still stalled before the fixture is taken down.
    server.stop();
}

// An answer of white space alone must not wipe out what was said: the raw text is pasted and, as
// nothing replaced it, the record has no original.
TEST_F(DictationCleanUpTest, BlankAnswerKeepsTheRawText)
{
    server.enqueue(reply("  \n "));
    auto &finishing = h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"um hello there"});
    EXPECT_FALSE(h.records().at(0).originalText.has_value());
}

TEST_F(DictationCleanUpTest, SwitchedOffReadsNoProviderSettingAndSendsNothing)
{
    h.set(SettingKeys::postProcessingEnabled(), false);
    // Forgets the reads made at start-up, so the list holds those of this dictation.
    h.reads.clear();
    auto &finishing = h.dictate(test::tone(1.0));
    ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"um hello there"});
    auto reads = h.reads.names();
    // The dictionary is the last setting read before the clean-up's turn. What follows it in the
    // list must be the switch and nothing more: no provider, model or key is looked up for a
    // clean-up that is off.
    const auto dictionary = std::find(reads.begin(), reads.end(), "transcription.customDictionary");
    ASSERT_NE(dictionary, reads.end());
    EXPECT_EQ(std::vector<std::string>(dictionary + 1, reads.end()),
              std::vector<std::string>{"reasoning.postProcessingEnabled"});
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace
} // namespace sayvelo
