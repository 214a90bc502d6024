// The texts of the product cloud's failures.
#include "Cloud/CloudError.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sayvelo {
namespace {

// Pins the texts that a CloudError shows for its three kinds of failure. An HTTP failure joins the
// status with a shortened body, a decoding failure puts a fixed phrase before its detail, and a
// transport failure passes its text through unchanged. Long bodies and their expected cuts are
// built by repeating the same piece, so the limit can be counted in characters.
std::string repeated(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST(CloudError, HttpTextShowsTheStatusAndAtMost200CharactersOfTheBody)
{
    // A family emoji is seven code points and 25 bytes, but one character.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    struct Case {
        const char *name;
        std::int64_t status;
        std::string body;
        std::string expected;
    };
    // The cluster row goes from 201 × 25 = 5025 bytes to 200 × 25 = 5000, so a cut by bytes or
    // code points would fail it. A body with any invalid byte is left out as a whole; not even its
    // readable start is kept.
    const Case cases[] = {
        {"short body", 500, "boom", "Cloud proxy returned 500: boom"},
        {"empty body", 404, "", "Cloud proxy returned 404: "},
        {"not HTTP", 0, "", "Cloud proxy returned 0: "},
        {"300 characters", 429, repeated("x", 300), "Cloud proxy returned 429: " + repeated("x", 200)},
        {"clusters, not bytes", 502, repeated(family, 201),
         "Cloud proxy returned 502: " + repeated(family, 200)},
        {"white space kept", 500, "  spaced \n", "Cloud proxy returned 500:   spaced \n"},
        {"invalid UTF-8", 500, "bad \xff\xfe body", "Cloud proxy returned 500: "},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CloudError::http(c.status, c.body).userMessage(), c.expected) << c.name;
    }
}

TEST(CloudError, DecodingAndTransportTexts)
{
    EXPECT_EQ(CloudError::decoding("Missing checkout URL").userMessage(),
              "Couldn't parse cloud response: Missing checkout URL");
    EXPECT_EQ(CloudError::transport("Couldn't connect to server").userMessage(),
              "Couldn't connect to server");
    // what() has to carry the same text as userMessage(), so code that catches it as a plain
    // exception shows the same words.
    EXPECT_STREQ(CloudError::http(500, "boom").what(), "Cloud proxy returned 500: boom");
}

} // namespace
} // namespace sayvelo
