// Dictation clean-up: the request it builds, how replies become outcomes, the time limit.
#include "ReasoningKit/PostProcessor.hpp"

#include "ProviderTestSupport.hpp"

#include "ReasoningKit/OpenAIReasoner.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Outcome = PostProcessor::Outcome;
using Event = ReasoningStreamEvent;

// A reasoner that answers every request with the same events and optional failure.
class ScriptedReasoner final : public Reasoner {
public:
    // With no failure given, the stream ends normally once the events are sent.
    ScriptedReasoner(std::vector<Event> events, std::optional<ReasoningError> failure = {})
        : m_events(std::move(events)), m_failure(std::move(failure))
    {
    }
    std::string name() const override { return "scripted"; }
    ReasoningEventStream stream(ReasoningRequest request) const override
    {
        {
            // Recorded before the stream starts, so the request is there to inspect even when the
            // scripted reply fails.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        // The producer holds its own copies of the events and the failure, so it never reads the
        // reasoner's members from inside the stream.
        return ReasoningEventStream::start(
            [events = m_events, failure = m_failure](ReasoningEventSink &sink, std::stop_token) {
                for (const auto &event : events) {
                    sink.yield(event);
                }
                // Thrown after the events, so a consumer gets the partial text first and the error
                // second.
                if (failure) {
                    throw *failure;
                }
            });
    }
    std::vector<ReasoningRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    std::vector<Event> m_events;
    std::optional<ReasoningError> m_failure;
    mutable std::mutex m_mutex;
    mutable std::vector<ReasoningRequest> m_requests;
};

PostProcessor::Input input(std::string text)
{
    // The stall test steps its clock to exactly this 6 s limit; change the two together.
    return {std::move(text), "gpt-4.1-mini", std::string(PostProcessor::defaultSystemPrompt), 6s};
}

std::string repeat(const std::string &piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

class PostProcessorTest : public ::testing::Test {
protected:
    // Declared before the processor, which is built from it: members are initialised in this order
    // and destroyed in reverse.
    ManualClock clock;
    PostProcessor processor{clock};
};

TEST_F(PostProcessorTest, EmptyTextIsUnchangedWithoutARequest)
{
    const ScriptedReasoner reasoner({Event::delta("anything")});
    // Had a request been made, the scripted reply would have given processed("anything").
    EXPECT_EQ(processor.process(input(""), reasoner), Outcome::unchanged());
    EXPECT_TRUE(reasoner.requests().empty());
}

TEST_F(PostProcessorTest, BuildsOneUserMessageRequest)
{
    // No events are scripted, because only the recorded request matters here.
    const ScriptedReasoner reasoner({});
    (void)processor.process(input("um hello"), reasoner);
    const auto request = reasoner.requests().at(0);
    EXPECT_EQ(request.model, "gpt-4.1-mini");
    EXPECT_EQ(request.messages, std::vector<ReasoningMessage>{ReasoningMessage::user("um hello")});
    EXPECT_EQ(request.system, std::string(PostProcessor::defaultSystemPrompt));
    EXPECT_TRUE(request.tools.empty());
    EXPECT_EQ(request.temperature, 0.0);
    EXPECT_FALSE(request.stream);
    // Pins the prompt's length in bytes, so an edit that changes the length has to be made here
    // too.
    EXPECT_EQ(PostProcessor::defaultSystemPrompt.size(), 370u);
}

TEST_F(PostProcessorTest, MaxTokensCountsUserPerceivedCharacters)
{
    struct Case {
        std::string text;
        std::int64_t maxTokens;
    };
    // The expected values follow max(256, 2 × characters): 128 characters give 256, and 129 give
    // 258. Each flag is two code points, so 129 flags counted by code point would give 516 instead
    // of 258; likewise 150 accented letters would give 600 instead of 300.
    const std::vector<Case> cases = {
        {"a", 256},
        {std::string(128, 'a'), 256},
        {std::string(129, 'a'), 258},
        {repeat("\U0001F1E9\U0001F1EA", 129), 258}, // flags: one character each
        {repeat("\U0001F44D\U0001F3FD", 200), 400}, // thumbs up with a skin tone
        {repeat("e\u0301", 150), 300},              // combining accent
    };
    for (const auto &c : cases) {
        const ScriptedReasoner reasoner({});
        (void)processor.process(input(c.text), reasoner);
        EXPECT_EQ(reasoner.requests().at(0).maxTokens, c.maxTokens) << c.text;
    }
}

TEST_F(PostProcessorTest, TurnsRepliesIntoOutcomes)
{
    struct Case {
        std::string text;
        std::vector<Event> events;
        Outcome expected;
    };
    // The first non-empty final text wins over deltas and over later finals; an empty final falls
    // back to the joined deltas, as in "Hello" + "!". Tool calls and usage add no text. Outer
    // whitespace is dropped before the reply is compared with the input, and a reply that is
    // blank, even with a no-break space, means unchanged. Composed and decomposed accents compare
    // equal. Input of only spaces is not empty, so it still gets a request.
    const std::vector<Case> cases = {
        {"hello world",
         {Event::delta("Hello,"), Event::delta(" world.")},
         Outcome::processed("Hello, world.")},
        {"hello world",
         {Event::delta("Hello"), Event::delta("!"), Event::final("")},
         Outcome::processed("Hello!")},
        {"hello world",
         {Event::delta("Deltas"), Event::final("Final.")},
         Outcome::processed("Final.")},
        {"hello world",
         {Event::final("First."), Event::delta("x"), Event::final("Second.")},
         Outcome::processed("First.")},
        {"hello world",
         {Event::toolCall({"c", "t", "{}"}), Event::usage({1, 2}), Event::delta("Text.")},
         Outcome::processed("Text.")},
        {"hello world", {Event::delta("  hello world\n")}, Outcome::unchanged()},
        {" hello world ", {Event::delta("hello world")}, Outcome::unchanged()},
        {"hi", {Event::delta("  Hi.\n")}, Outcome::processed("Hi.")},
        {"hi", {}, Outcome::unchanged()},
        {"hi", {Event::delta(" \n\t\u00A0")}, Outcome::unchanged()},
        {"   ", {Event::delta("x")}, Outcome::processed("x")},
        {"caf\u00E9", {Event::delta("cafe\u0301")}, Outcome::unchanged()},
    };
    for (const auto &c : cases) {
        const ScriptedReasoner reasoner(c.events);
        const auto outcome = processor.process(input(c.text), reasoner);
        EXPECT_EQ(outcome, c.expected) << c.text << " -> " << outcome.text();
    }
}

TEST_F(PostProcessorTest, FailedStreamIsFailedWithTheErrorText)
{
    LogCapture capture;
    const ScriptedReasoner reasoner({Event::delta("partial")}, ReasoningError::auth("HTTP 401"));
    // The delta that arrived before the error is discarded: a failed stream never yields partial
    // text as a result.
    EXPECT_EQ(processor.process(input("hello"), reasoner),
              Outcome::failed(ReasoningError::auth("HTTP 401").errorDescription()));
    // The outcome carries the error text, but the log line shows only a placeholder for it.
    EXPECT_TRUE(capture.contains("post-processing failed: <private>")) << capture.joined();
}

TEST_F(PostProcessorTest, StallingServerFailsAtTheLimitAndTheRequestIsCancelled)
{
    test::TestHttpServer server;
    // A line starting with a colon is a comment in an event stream, so the reply begins but
    // delivers no event.
    auto reply = test::sseResponse({": waiting\n"});
    reply.stallAfterChunks = true;
    server.enqueue(reply);
    const OpenAIReasoner reasoner("sk-test", server.baseUrl() + "/v1/responses", test::session());

    std::optional<Outcome> outcome;
    std::atomic<bool> done = false;
    // The call blocks until the limit passes, and this thread has to move the clock, so it runs on
    // a worker. Declared last, the worker is joined before the variables it writes go away.
    std::jthread worker([&] {
        outcome.emplace(processor.process(input("um hello"), reasoner));
        // Set after the outcome is stored, so a reader that sees true can safely read the outcome.
        done = true;
    });
    // The clock must not move before the call is under way, or the limit could be counted from a
    // later start.
    ASSERT_TRUE(server.waitForRequests(1));
    // 5999 ms is one short of the limit; the next 1 ms makes 6000.
    clock.advance(5999ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    ASSERT_TRUE(test::eventually([&] { return done.load(); }));
    EXPECT_EQ(*outcome, Outcome::failed("Request cancelled."));
    // Shows that the limit drops the connection itself and does not merely stop the waiting.
    EXPECT_TRUE(test::eventually([&] { return server.abandonedResponses() == 1; }));
}

TEST_F(PostProcessorTest, CallerStopFailsTheCall)
{
    test::TestHttpServer server;
    auto reply = test::sseResponse({": waiting\n"});
    reply.stallAfterChunks = true;
    server.enqueue(reply);
    const OpenAIReasoner reasoner("sk-test", server.baseUrl() + "/v1/responses", test::session());

    std::stop_source stop;
    std::optional<Outcome> outcome;
    std::jthread worker(
        [&] { outcome.emplace(processor.process(input("x"), reasoner, stop.get_token())); });
    ASSERT_TRUE(server.waitForRequests(1));
    // The clock is never advanced in this test, so the time limit cannot be what ends the call.
    stop.request_stop();
    // Joining makes the outcome readable here without an atomic flag.
    worker.join();
    EXPECT_EQ(outcome->kind(), Outcome::Kind::Failed);
}

} // namespace
} // namespace sayvelo
