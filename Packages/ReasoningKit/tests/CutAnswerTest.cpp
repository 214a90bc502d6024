// What the clean-up and the agent make of a reply the provider cut off, through the real clients.
#include "ReasoningKit/AgentOrchestrator.hpp"
#include "ReasoningKit/AnthropicReasoner.hpp"
#include "ReasoningKit/GeminiReasoner.hpp"
#include "ReasoningKit/LlamaServerReasoner.hpp"
#include "ReasoningKit/OpenAIReasoner.hpp"
#include "ReasoningKit/PostProcessor.hpp"

#include "ProviderTestSupport.hpp"

#include <Core/ManualClock.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One provider's cut reply: its client for a server address and the chunks of the reply, whose
// text is "Hello" in every case.
struct CutReply {
    const char *name;
    std::function<std::shared_ptr<const Reasoner>(const std::string &baseUrl)> client;
    std::vector<std::string> chunks;
    ReasoningError expected;
};

std::vector<CutReply> cutReplies()
{
    const auto openAI = [](const std::string &base) {
        return std::make_shared<OpenAIReasoner>("sk-test", base + "/v1/responses", test::session());
    };
    const auto anthropic = [](const std::string &base) {
        return std::make_shared<AnthropicReasoner>(
            "ak-test", base + "/v1/messages", std::string(AnthropicReasoner::defaultAPIVersion),
            test::session());
    };
    const auto gemini = [](const std::string &base) {
        return std::make_shared<GeminiReasoner>("gk-test", base + "/v1beta", test::session());
    };
    const auto local = [](const std::string &base) {
        return std::make_shared<LlamaServerReasoner>(base + "/v1/chat/completions", "",
                                                     test::session());
    };
    const auto geminiChunk = [](const std::optional<std::string> &finishReason) {
        json candidate = {{"content", {{"role", "model"}, {"parts", {{{"text", "Hello"}}}}}}};
        if (finishReason) {
            candidate["finishReason"] = *finishReason;
        }
        return "data: " + json{{"candidates", json::array({candidate})}}.dump() + "\r\n\r\n";
    };
    return {
        // The finished text comes before the response says it is incomplete.
        {"openai", openAI,
         test::namedEventChunks(
             {{{"type", "response.output_text.delta"}, {"delta", "Hello"}},
              {{"type", "response.output_text.done"}, {"text", "Hello"}},
              {{"type", "response.incomplete"},
               {"response", {{"incomplete_details", {{"reason", "max_output_tokens"}}}}}}}),
         ReasoningError::outputLimit()},
        {"anthropic", anthropic,
         test::namedEventChunks(
             {{{"type", "content_block_delta"},
               {"delta", {{"type", "text_delta"}, {"text", "Hello"}}}},
              {{"type", "message_delta"}, {"delta", {{"stop_reason", "max_tokens"}}}},
              {{"type", "message_stop"}}}),
         ReasoningError::outputLimit()},
        {"gemini", gemini, {geminiChunk("MAX_TOKENS")}, ReasoningError::outputLimit()},
        {"gemini without a finish", gemini, {geminiChunk(std::nullopt)}, test::cutShort()},
        {"local",
         local,
         {test::sseEvent({{"choices", {{{"index", 0}, {"delta", {{"content", "Hello"}}}}}}}),
          test::sseEvent(
              {{"choices",
                {{{"index", 0}, {"delta", json::object()}, {"finish_reason", "length"}}}}}),
          "data: [DONE]\n\n"},
         ReasoningError::outputLimit()},
    };
}

TEST(CutAnswer, TheCleanUpKeepsWhatTheUserSaid)
{
    ManualClock clock;
    const PostProcessor processor(clock);
    for (const auto &c : cutReplies()) {
        test::TestHttpServer server;
        server.enqueue(test::sseResponse(c.chunks));
        const auto reasoner = c.client(server.baseUrl());
        const auto outcome = processor.process(
            {"hello there um", "model", std::string(PostProcessor::defaultSystemPrompt), 6s},
            *reasoner);
        // `failed` leaves the raw transcript in place; "Hello" must never replace it.
        EXPECT_EQ(outcome, PostProcessor::Outcome::failed(c.expected.errorDescription())) << c.name;
    }
}

TEST(CutAnswer, TheAgentKeepsThePartialTextWithItsWarning)
{
    for (const auto &c : cutReplies()) {
        test::TestHttpServer server;
        server.enqueue(test::sseResponse(c.chunks));
        AgentOrchestrator orchestrator(c.client(server.baseUrl()), std::make_shared<ToolRegistry>(),
                                       4);
        auto turn =
            orchestrator.run("model", std::nullopt, {ReasoningMessage::user("hi")}, 0.3, 2048);
        std::string shown;
        while (auto event = turn.events().receive()) {
            if (const auto *delta = event->asDelta()) {
                shown += delta->text;
            }
        }
        EXPECT_EQ(shown, "Hello\n\n\u26A0\uFE0F " + c.expected.errorDescription()) << c.name;
        try {
            (void)turn.finalText().get();
            ADD_FAILURE() << c.name << ": the cut turn succeeded";
        } catch (const ReasoningError &error) {
            EXPECT_EQ(error, c.expected) << c.name;
        }
    }
}

} // namespace
} // namespace sayvelo
