// Reading the backend configuration from the deployment settings and the environment.
#include "SyncKit/SupabaseConfig.hpp"

#include <gtest/gtest.h>

#include <map>

namespace sayvelo {
namespace {

using Entries = std::map<std::string, std::string, std::less<>>;

SupabaseConfig::Lookup from(const Entries &entries)
{
    return [entries](std::string_view name) -> std::optional<std::string> {
        const auto it = entries.find(name);
        if (it == entries.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

TEST(SupabaseConfigTest, LoadsAndJudgesTheConfiguration)
{
    struct Case {
        const char *name;
        Entries deployment;
        Entries environment;
        std::optional<SupabaseConfig> loaded;
        bool configured;
    };
    const std::vector<Case> cases = {
        {"environment only", {}, {{"SUPABASE_URL", "https://p.supabase.co"}, {"SUPABASE_ANON_KEY", "k"}},
         SupabaseConfig{"https://p.supabase.co", "k"}, true},
        {"entries win over the environment",
         {{"SupabaseURL", "https://a.example"}, {"SupabaseAnonKey", "ka"}},
         {{"SUPABASE_URL", "https://b.example"}, {"SUPABASE_ANON_KEY", "kb"}},
         SupabaseConfig{"https://a.example", "ka"}, true},
        {"an empty entry beats the environment", {{"SupabaseURL", ""}},
         {{"SUPABASE_URL", "https://b.example"}, {"SUPABASE_ANON_KEY", "k"}}, std::nullopt, false},
        {"nothing at all", {}, {}, std::nullopt, false},
        {"not an address", {{"SupabaseURL", "https://a b.example"}, {"SupabaseAnonKey", "k"}}, {},
         std::nullopt, false},
        {"empty key is read but unusable", {{"SupabaseURL", "https://a.example"}}, {},
         SupabaseConfig{"https://a.example", ""}, false},
        {"placeholder key", {{"SupabaseURL", "https://a.example"}, {"SupabaseAnonKey", "x$(KEY)"}},
         {}, SupabaseConfig{"https://a.example", "x$(KEY)"}, false},
        {"placeholder in the address is not looked at",
         {{"SupabaseURL", "https://a.example/$(P)"}, {"SupabaseAnonKey", "k"}}, {},
         SupabaseConfig{"https://a.example/$(P)", "k"}, true},
        {"file transfer", {{"SupabaseURL", "ftp://a.example"}, {"SupabaseAnonKey", "k"}}, {},
         SupabaseConfig{"ftp://a.example", "k"}, false},
        {"scheme in capitals", {{"SupabaseURL", "HTTPS://a.example"}, {"SupabaseAnonKey", "k"}}, {},
         SupabaseConfig{"HTTPS://a.example", "k"}, false},
        {"plain http to another machine",
         {{"SupabaseURL", "http://backend.example"}, {"SupabaseAnonKey", "k"}}, {},
         SupabaseConfig{"http://backend.example", "k"}, false},
        {"plain http that only looks local",
         {{"SupabaseURL", "http://127.0.0.1.example.com"}, {"SupabaseAnonKey", "k"}}, {},
         SupabaseConfig{"http://127.0.0.1.example.com", "k"}, false},
        {"plain http to this machine",
         {{"SupabaseURL", "http://127.0.0.1:54321"}, {"SupabaseAnonKey", "k"}}, {},
         SupabaseConfig{"http://127.0.0.1:54321", "k"}, true},
        {"plain http to localhost", {{"SupabaseURL", "http://localhost:54321"}, {"SupabaseAnonKey", "k"}},
         {}, SupabaseConfig{"http://localhost:54321", "k"}, true},
        {"no scheme", {{"SupabaseURL", "a.example"}, {"SupabaseAnonKey", "k"}}, {},
         SupabaseConfig{"a.example", "k"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SupabaseConfig> loaded;
        try {
            loaded = SupabaseConfig::load(from(c.deployment), from(c.environment));
        } catch (const SupabaseConfigError &error) {
            EXPECT_EQ(error, SupabaseConfigError(SupabaseConfigError::Kind::MissingURL));
        }
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(loaded && loaded->isConfigured(), c.configured);
    }
}

TEST(SupabaseConfigTest, CallbackAddressIsTrimmedOrFallsBack)
{
    const std::string fallback(SupabaseConfig::kDefaultCallbackURL);
    struct Case {
        std::optional<std::string> configured;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, fallback},
        {"  https://sayvelo.example/auth/callback \n", "https://sayvelo.example/auth/callback"},
        {" \t\n ", fallback},
        {"https://sayvelo.example/auth/call back", fallback},
        {"sayvelo://auth/callback", "sayvelo://auth/callback"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.configured.value_or("(none)"));
        EXPECT_EQ(SupabaseConfig::callbackURL(c.configured), c.expected);
    }
    EXPECT_EQ(fallback.rfind("https://", 0), 0u);
    EXPECT_NE(fallback.find("/auth/callback"), std::string::npos);
}

} // namespace
} // namespace sayvelo
