// Texts and equality of the engines' error.
#include <TranscriptionKit/TranscriptionError.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sayvelo {
namespace {

// Pins the exact user-facing text for each kind of error and the rule that what() returns the same
// text. For HTTP errors the body is trimmed, cut to 200 characters and appended after a colon; a
// body with nothing left after trimming gives a sentence ending in a full stop. The second test
// covers equality and the accessors.
TEST(TranscriptionError, UserMessagePerCase)
{
    // The switch from 'a' to 'b' at 200 marks the cut. The 503 case puts four whitespace
    // characters in front, so cutting before trimming would leave 196 letters instead of 200.
    const std::string body1000 = std::string(200, 'a') + std::string(800, 'b');
    struct Case {
        TranscriptionError error;
        std::string message;
    };
    // The 429 case shows that the limit counts code points, not bytes: 199 letters plus one
    // four-byte emoji make 200 characters in 203 bytes, and the second emoji is dropped whole.
    const std::vector<Case> cases = {
        {TranscriptionError::invalidResponse("not HTTP"),
         "Unexpected response from provider: not HTTP"},
        {TranscriptionError::httpError(401, "bad key"),
         "Transcription service returned HTTP 401: bad key"},
        {TranscriptionError::httpError(500, " \n\t\r\n "),
         "Transcription service returned HTTP 500."},
        {TranscriptionError::httpError(502, ""), "Transcription service returned HTTP 502."},
        {TranscriptionError::httpError(503, "\n   " + body1000 + "  "),
         "Transcription service returned HTTP 503: " + std::string(200, 'a')},
        {TranscriptionError::httpError(429, std::string(199, 'x') + "\U0001F600\U0001F600"),
         "Transcription service returned HTTP 429: " + std::string(199, 'x') + "\U0001F600"},
        {TranscriptionError::httpError(-1, "odd"), "Transcription service returned HTTP -1: odd"},
        {TranscriptionError::networkError("timed out"), "Network error: timed out"},
        {TranscriptionError::decodingError("no text"), "Couldn't parse provider response: no text"},
        {TranscriptionError::missingAPIKey(),
         "Add an API key in Settings to transcribe via the cloud."},
        {TranscriptionError::emptyAudio(), "Nothing to transcribe \u2014 the recording was empty."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.userMessage(), c.message);
        EXPECT_STREQ(c.error.what(), c.message.c_str());
    }
    // The size is in UTF-8 bytes: 48 characters, of which the dash takes three bytes.
    EXPECT_EQ(TranscriptionError::emptyAudio().userMessage().size(), 50U);
}

TEST(TranscriptionError, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(TranscriptionError::httpError(500, "x"), TranscriptionError::httpError(500, "x"));
    EXPECT_NE(TranscriptionError::httpError(500, "x"), TranscriptionError::httpError(501, "x"));
    EXPECT_NE(TranscriptionError::httpError(500, "x"), TranscriptionError::httpError(500, "y"));
    EXPECT_NE(TranscriptionError::networkError("x"), TranscriptionError::decodingError("x"));
    EXPECT_NE(TranscriptionError::missingAPIKey(), TranscriptionError::emptyAudio());
    EXPECT_EQ(TranscriptionError::httpError(404, "gone").body(), "gone");
    EXPECT_EQ(TranscriptionError::httpError(404, "gone").status(), 404);
}

} // namespace
} // namespace sayvelo
