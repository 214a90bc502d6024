// Deployment settings: file entries, environment precedence and unusable addresses.
#include "Deployment/DeploymentSettings.hpp"

#include <TestSupport/PlantedFile.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sayvelo {
namespace {

// Pins how deployment values are looked up from a JSON text or file with a map of environment
// entries laid over it. string() returns the stored text or nothing, and address() adds a fallback
// for values that cannot be used. A source that cannot be read as a JSON object contributes no
// entries, yet the environment entries still apply. The file tests go through fromFile, which also
// has to refuse a pipe or an oversized file without blocking.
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
    // A number is dropped as if the key were absent, but an empty text is kept as "". Callers of
    // string() must therefore handle both results.
    auto settings = DeploymentSettings::fromJson(R"({"SupabaseURL":1,"SupabaseAnonKey":""})");
    EXPECT_EQ(settings.string(DeploymentKeys::supabaseURL), std::nullopt);
    EXPECT_EQ(settings.string(DeploymentKeys::supabaseAnonKey), "");
}

TEST(DeploymentSettings, BrokenFileLeavesOnlyTheEnvironment)
{
    // Covers text that does not parse (empty, cut off) and valid JSON of the wrong shape (an
    // array, a bare text). Each must end in the same state.
    for (std::string_view text : {"", "[1,2]", "{\"a\":", "\"text\""}) {
        auto settings = DeploymentSettings::fromJson(text, {{"CloudBaseURL", "https://c"}});
        EXPECT_EQ(settings.string(DeploymentKeys::cloudBaseURL), "https://c") << text;
        EXPECT_EQ(settings.string(DeploymentKeys::openAIBaseURL), std::nullopt) << text;
    }
}

// A file of the build's: anything else under its name (a pipe, which must not hold the start
// waiting for a writer, or a file far too large) leaves only the environment.
TEST(DeploymentSettings, OnlyARegularFileOfBoundedSizeIsRead)
{
    enum class Shape { Good, Missing, Pipe, Huge };
    struct Case {
        const char *name;
        Shape shape;
        std::optional<std::string> groq;
    };
    const Case cases[] = {
        {"good file", Shape::Good, "http://127.0.0.1:2"},
        {"missing", Shape::Missing, std::nullopt},
        {"pipe", Shape::Pipe, std::nullopt},
        {"one byte too large", Shape::Huge, std::nullopt},
    };
    const std::string json = R"({"GroqBaseURL":"http://127.0.0.1:2"})";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const auto file = dir.file("deployment.json");
        switch (c.shape) {
        case Shape::Good:
            dir.write("deployment.json", json);
            break;
        case Shape::Missing:
            break;
        case Shape::Pipe:
            test::plantPipe(file);
            break;
        case Shape::Huge:
            // kMaxFileBytes + 1 is the smallest size over the limit, so a check that is off by one
            // would let this file through.
            test::plantHugeFile(file, DeploymentSettings::kMaxFileBytes + 1, json);
            break;
        }
        // Declared outside the lambda so that the loaded settings can still be examined after
        // waitedOnPipe has returned.
        DeploymentSettings settings;
        EXPECT_FALSE(test::waitedOnPipe(file, [&] {
            settings = DeploymentSettings::fromFile(file, {{"CloudBaseURL", "https://c"}});
        }));
        EXPECT_EQ(settings.string(DeploymentKeys::groqBaseURL), c.groq);
        // Checked for each shape, the good file included, because refusing the file must not lose
        // the environment's entry.
        EXPECT_EQ(settings.string(DeploymentKeys::cloudBaseURL), "https://c");
    }
}

TEST(DeploymentSettings, AddressFallsBackWhenEmptyOrAPlaceholder)
{
    struct Case {
        const char *json;
        const char *expected;
    };
    // The placeholder row needs the raw string delimiter x, because its text contains a closing
    // parenthesis followed by a quote, which would end a plain R"( literal early. An unexpanded
    // $(NAME) is treated like an empty value, while the local address is returned unchanged.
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
