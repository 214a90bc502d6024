// Tests of removing echoed credentials from server texts.
#include <Core/SecretScrub.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(SecretScrub, RemovesTheSentKeyAndSchemeCredentials)
{
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        // The key itself, wherever and however often it appears.
        {R"({"error":"bad key sk-live-123","echo":"sk-live-123"})",
         R"({"error":"bad key [redacted]","echo":"[redacted]"})"},
        {"Authorization: Bearer sk-live-123", "Authorization: Bearer [redacted]"},
        {"header was Token sk-live-123!", "header was Token [redacted]!"},
        // Credentials we did not send, after a scheme word in any case.
        {"authorization: bearer eyJhbGciOi.J9abc-def_1", "authorization: bearer [redacted]"},
        {"TOKEN   0a1b2c3d4e5f6a7b", "TOKEN   [redacted]"},
        {"Bearer abcdefghijklmnopqrstuvwxyz", "Bearer [redacted]"},
        // Plain words after "token" and look-alikes stay as they are.
        {"Token expired, please renew", "Token expired, please renew"},
        {"Bearer token missing", "Bearer token missing"},
        {"tokens 12345678 used", "tokens 12345678 used"},
        {"max_token 12345678", "max_token 12345678"},
        {"Bearer", "Bearer"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(withoutSecrets(c.text, {"sk-live-123"}), c.expected) << c.text;
    }
}

TEST(SecretScrub, EmptyKeyRemovesNothingAndSeveralKeysAllGo)
{
    EXPECT_EQ(withoutSecrets("plain text", {""}), "plain text");
    EXPECT_EQ(withoutSecrets("a=key1 b=key2 c=key1key2", {"key1", "key2"}),
              "a=[redacted] b=[redacted] c=[redacted][redacted]");
    // A key that the mask itself contains cannot make the replacement loop for ever.
    EXPECT_EQ(withoutSecrets("red", {"red"}), "[redacted]");
}

} // namespace
} // namespace sayvelo
