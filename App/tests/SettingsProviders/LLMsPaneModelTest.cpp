// The LLMs pane over a real settings file: the provider rules, keys, endpoint and cloud card.
#include "ProvidersTestSupport.hpp"

#include <Settings/LLMsPaneModel.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(LLMsPaneModel, ChoosingAProviderStoresItWithItsDefaultModel)
{
    const struct {
        std::string provider;
        std::string model;
    } cases[] = {
        {"anthropic", "claude-haiku-4-5"},
        {"gemini", "gemini-3-flash-preview"},
        {"groq", "llama-3.3-70b-versatile"},
        {"local", "qwen-2.5-3b-instruct"},
        {"openai", "gpt-4.1-mini"},
        // Outside the catalogue: the generic default, and no credential row.
        {"mistral", "gpt-4.1-mini"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.provider);
        test::ProvidersFixture fixture;
        fixture.settings->set(SettingKeys::reasoningModel(), std::string("my-own-model"));
        LLMsPaneModel model(*fixture.settings, fixture.worker);
        model.load();
        fixture.settle();
        EXPECT_EQ(model.values().model, "my-own-model");
        model.setProvider(c.provider);
        EXPECT_EQ(model.values().model, c.model);
        fixture.settle();
        EXPECT_EQ(fixture.settings->get(SettingKeys::reasoningProvider()), c.provider);
        EXPECT_EQ(fixture.settings->get(SettingKeys::reasoningModel()), c.model);
        EXPECT_EQ(model.credential() == nullptr, llmProvider(c.provider) == nullptr);
    }
}

TEST(LLMsPaneModel, ModelIsStoredOnlyOnCommit)
{
    test::ProvidersFixture fixture;
    LLMsPaneModel model(*fixture.settings, fixture.worker);
    model.editModel("gpt-4o-mini");
    fixture.settle();
    EXPECT_EQ(fixture.settings->get(SettingKeys::reasoningModel()), "gpt-4.1-mini");
    model.commitModel();
    model.setPostProcessing(true);
    fixture.settle();
    EXPECT_EQ(fixture.settings->get(SettingKeys::reasoningModel()), "gpt-4o-mini");
    EXPECT_TRUE(fixture.settings->get(SettingKeys::postProcessingEnabled()));
}

// Each provider's row saves to its own entry; the endpoint goes to the settings file.
TEST(LLMsPaneModel, CredentialRowsSaveToTheirOwnKeys)
{
    const struct {
        std::string provider;
        const SettingKey<std::string> &key;
    } cases[] = {
        {"openai", SettingKeys::openAIAPIKey()},
        {"anthropic", SettingKeys::anthropicAPIKey()},
        {"gemini", SettingKeys::geminiAPIKey()},
        {"groq", SettingKeys::groqAPIKey()},
        {"local", SettingKeys::localLLMEndpoint()},
    };
    test::ProvidersFixture fixture;
    LLMsPaneModel model(*fixture.settings, fixture.worker);
    for (const auto &c : cases) {
        model.setProvider(c.provider);
        model.editCredential("value-for-" + c.provider);
        ASSERT_NE(model.credential(), nullptr);
        EXPECT_TRUE(model.credential()->isDirty());
        model.saveCredential();
        fixture.settle();
        EXPECT_FALSE(model.credential()->isDirty());
    }
    for (const auto &c : cases) {
        EXPECT_EQ(fixture.settings->get(c.key), "value-for-" + c.provider);
    }
    EXPECT_NE(test::TempDir::read(fixture.folder.file("settings.json")).find("value-for-local"),
              std::string::npos);
}

TEST(LLMsPaneModel, RefusedKeyringKeepsTheKeyUnsavedWithTheReason)
{
    test::ProvidersFixture fixture(std::make_unique<test::RefusingKeychain>());
    LLMsPaneModel model(*fixture.settings, fixture.worker);
    model.setProvider("anthropic");
    model.editCredential("sk-ant-secret");
    model.saveCredential();
    fixture.settle();
    EXPECT_TRUE(model.credential()->isDirty());
    ASSERT_TRUE(model.credential()->error);
    EXPECT_EQ(test::TempDir::read(fixture.folder.file("settings.json")).find("sk-ant-secret"),
              std::string::npos);

    // A later save that succeeds clears the reason: the endpoint lives in the settings file.
    model.setProvider("local");
    model.editCredential("http://127.0.0.1:11434/v1/chat/completions");
    model.saveCredential();
    fixture.settle();
    EXPECT_FALSE(model.credential()->isDirty());
    EXPECT_FALSE(model.credential()->error);
}

TEST(LLMsPaneModel, PlainHttpToAnotherHostIsWarnedAbout)
{
    const struct {
        const char *endpoint;
        bool warned;
    } cases[] = {
        {"http://127.0.0.1:8080/v1/chat/completions", false},
        {"http://localhost:11434/v1/chat/completions", false},
        {"HTTP://[::1]:8080/v1", false},
        {"https://llm.example.com/v1/chat/completions", false},
        {"http://192.168.1.20:8080/v1/chat/completions", true},
        {"http://gpu-box.lan/v1", true},
        // The user part of an address does not make the host local.
        {"http://127.0.0.1@evil.example.com/v1", true},
        {"http://127.0.0.1.evil.example.com/v1", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(llmEndpointWarning(c.endpoint).has_value(), c.warned) << c.endpoint;
    }
}

TEST(LLMsPaneModel, PlanBadgeAndUsageLine)
{
    const auto usage = [](std::string plan) {
        CloudUsage figures;
        figures.plan = std::move(plan);
        figures.monthToDate.inputTokens = 1200;
        figures.monthToDate.outputTokens = 340;
        figures.monthToDate.audioSeconds = 59.9;
        figures.creditBalance = 8800;
        return std::optional(figures);
    };
    const struct {
        std::optional<CloudUsage> usage;
        bool signedIn;
        PlanBadge badge;
    } cases[] = {
        {usage("pro"), false, {"Pro", true}},
        {usage("free"), false, {"Free", false}},
        {usage("team"), true, {"Free", false}},
        {usage("team"), false, {"Signed out", false}},
        {usage("Pro"), false, {"Signed out", false}},
        {std::nullopt, true, {"Free", false}},
        {std::nullopt, false, {"Signed out", false}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(llmPlanBadge(c.usage, c.signedIn), c.badge) << c.badge.label;
    }
    EXPECT_EQ(llmUsageLine(usage("pro"), false),
              "1540 tokens this month \u00b7 59s transcribed \u00b7 8800 credits left");
    EXPECT_EQ(llmUsageLine(std::nullopt, true), "Loading usage\u2026");
    EXPECT_EQ(llmUsageLine(std::nullopt, false), "Sign in with Google to see your usage.");
}

} // namespace
} // namespace sayvelo
