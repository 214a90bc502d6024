// Deployment settings: file entries, environment precedence and unusable addresses.
#include "Deployment/DeploymentSettings.hpp"

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(DeploymentSettings, EnvironmentOfTheSameNameWinsOverTheFile)
{
    auto settings = DeploymentSettings::fromJson(
        R"({"OpenAIBaseURL":"http://127.0.0.1:1","GroqBaseURL":"http://127.0.0.1:2"})",
        {{"OpenAIBaseURL", "http://127.0.0.1:9"}});
    EXPECT_EQ(settings.string(DeploymentKeys::openAIBaseURL), "http://127.0.0.1:9");
    EXPECT_EQ(settings.string(DeploymentKeys::groqBaseURL), "http://127.0.0.1:2");
    EXPECT_EQ(settings.string(DeploymentKeys::geminiBaseURL), std::nullopt);
}

TEST(DeploymentSettings, EntriesThatAreNotTextCountAsMissing)
{
    auto settings = DeploymentSettings::fromJson(R"({"SupabaseURL":1,"SupabaseAnonKey":""})");
    EXPECT_EQ(settings.string(DeploymentKeys::supabaseURL), std::nullopt);
    EXPECT_EQ(settings.string(DeploymentKeys::supabaseAnonKey), "");
}

TEST(DeploymentSettings, BrokenFileLeavesOnlyTheEnvironment)
{
    for (std::string_view text : {"", "[1,2]", "{\"a\":", "\"text\""}) {
        auto settings = DeploymentSettings::fromJson(text, {{"CloudBaseURL", "https://c"}});
        EXPECT_EQ(settings.string(DeploymentKeys::cloudBaseURL), "https://c") << text;
        EXPECT_EQ(settings.string(DeploymentKeys::openAIBaseURL), std::nullopt) << text;
    }
}

TEST(DeploymentSettings, AddressFallsBackWhenEmptyOrAPlaceholder)
{
    struct Case {
        const char *json;
        const char *expected;
    };
    const Case cases[] = {
        {R"({})", "https://api.openai.com"},
        {R"({"OpenAIBaseURL":""})", "https://api.openai.com"},
        {R"x({"OpenAIBaseURL":"$(OPENAI_BASE_URL)"})x", "https://api.openai.com"},
        {R"({"OpenAIBaseURL":"http://127.0.0.1:8080"})", "http://127.0.0.1:8080"},
    };
    for (const auto &c : cases) {
        auto settings = DeploymentSettings::fromJson(c.json);
        EXPECT_EQ(settings.address(DeploymentKeys::openAIBaseURL, "https://api.openai.com"),
                  c.expected)
            << c.json;
    }
}

} // namespace
} // namespace sayvelo
