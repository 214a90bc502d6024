// Provider routing: which client comes back for which provider and key.
#include "ReasoningKit/ReasoningRouter.hpp"

#include "ReasoningKit/LlamaServerReasoner.hpp"

#include "ProviderTestSupport.hpp"

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Drives ReasoningRouter through injected lambdas that supply provider, model, key and endpoint,
// so routing can be checked without stored settings. The table test logs each lambda call and
// compares both the resolved client and the exact sequence of lookups. The second test downcasts
// resolved clients to their concrete types and reads back the addresses they were built with.
struct RouteCase {
    std::string provider;
    std::string key;
    std::string expectedName; // "" for no client
};

TEST(ReasoningRouter, RoutesProvidersToClients)
{
    // A missing key yields no client for openai, anthropic and gemini, while local resolves
    // without one. A single space still counts as a key, and "OpenAI" matches nothing because
    // names are case-sensitive.
    const std::vector<RouteCase> cases = {
        {"openai", "sk", "openai"}, {"openai", "", ""},         {"anthropic", "ak", "anthropic"},
        {"anthropic", "", ""},      {"gemini", "gk", "gemini"}, {"gemini", "", ""},
        {"gemini", " ", "gemini"},  {"local", "", "local"},     {"local", "lk", "local"},
        {"OpenAI", "sk", ""},       {"groq", "gsk", ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> calls;
        const ReasoningRouter router(
            [&] {
                calls.push_back("provider");
                return c.provider;
            },
            [&](const std::string &provider) {
                calls.push_back("model:" + provider);
                return "model-of-" + provider;
            },
            [&](const std::string &provider) {
                calls.push_back("key:" + provider);
                return c.key;
            },
            [&] {
                calls.push_back("endpoint");
                return std::string("http://127.0.0.1:8080/v1/chat/completions");
            },
            test::session());
        const auto resolved = router.resolve();
        EXPECT_EQ(resolved ? resolved->reasoner->name() : "", c.expectedName)
            << c.provider << " key '" << c.key << "'";
        if (resolved) {
            EXPECT_EQ(resolved->model, "model-of-" + c.provider);
        }
        // Comparing whole vectors pins the order and the number of lookups. The endpoint is read
        // only for local, before its key; "groq" is still asked for a model and a key before it
        // resolves to nothing.
        const std::vector<std::string> expectedCalls =
            c.provider == "local"
                ? std::vector<std::string>{"provider", "model:local", "endpoint", "key:local"}
                : std::vector<std::string>{"provider", "model:" + c.provider, "key:" + c.provider};
        EXPECT_EQ(calls, expectedCalls) << c.provider;
    }
}

TEST(ReasoningRouter, BuildsClientsOnTheBuiltInAddresses)
{
    // The inner lambdas capture by value because resolve() runs them after these parameters are
    // gone.
    auto routerFor = [](std::string provider, std::string key) {
        return ReasoningRouter(
            [=] { return provider; }, [](const std::string &) { return "m"; },
            [=](const std::string &) { return key; },
            [] { return std::string("http://127.0.0.1:9/v1/chat/completions"); },
            test::session());
    };
    const auto openai = routerFor("openai", "sk").resolve();
    // A reference dynamic_cast throws std::bad_cast on the wrong client type, which fails the
    // test.
    EXPECT_EQ(dynamic_cast<const OpenAIReasoner &>(*openai->reasoner).endpoint(),
              "https://api.openai.com/v1/responses");
    const auto anthropic = routerFor("anthropic", "ak").resolve();
    const auto &anthropicClient = dynamic_cast<const AnthropicReasoner &>(*anthropic->reasoner);
    EXPECT_EQ(anthropicClient.endpoint(), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(anthropicClient.apiVersion(), "2023-06-01");
    const auto gemini = routerFor("gemini", "gk").resolve();
    EXPECT_EQ(dynamic_cast<const GeminiReasoner &>(*gemini->reasoner).baseURL(),
              "https://generativelanguage.googleapis.com/v1beta");
    const auto local = routerFor("local", "").resolve();
    const auto &localClient = dynamic_cast<const LlamaServerReasoner &>(*local->reasoner);
    // Unlike the fixed provider addresses, this one is whatever the endpoint lambda returned.
    EXPECT_EQ(localClient.endpoint(), "http://127.0.0.1:9/v1/chat/completions");
    EXPECT_EQ(localClient.apiKey(), "");
}

} // namespace
} // namespace sayvelo
