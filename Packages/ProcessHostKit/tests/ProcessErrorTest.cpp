// Tests of the runner's error texts and equality.
#include <ProcessHostKit/ProcessError.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Pins down the exact text that ProcessError gives for each kind of failure, and that equality
// compares both the kind and its payload. Both userMessage and what must return the same text.
TEST(ProcessError, UserMessages)
{
    // Timeouts are shown with one decimal, so 300 reads 300.0 and 0.04 rounds to 0.0. The stderr
    // text of a failed exit is left out of the message.
    const struct {
        ProcessError error;
        const char *message;
    } cases[] = {
        {ProcessError::binaryNotFound("/opt/whisper-cli"), "Binary not found at /opt/whisper-cli."},
        {ProcessError::spawnFailed("Exec format error"),
         "Couldn't spawn subprocess: Exec format error"},
        {ProcessError::timedOut(300), "Subprocess timed out after 300.0s."},
        {ProcessError::timedOut(0.5), "Subprocess timed out after 0.5s."},
        {ProcessError::timedOut(0.04), "Subprocess timed out after 0.0s."},
        {ProcessError::nonZeroExit(3, "model missing"), "Subprocess exited with code 3."},
        {ProcessError::nonZeroExit(-1, ""), "Subprocess exited with code -1."},
        {ProcessError::outputTooLarge(1024), "Subprocess wrote more than 1024 bytes of output."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.userMessage(), c.message);
        EXPECT_STREQ(c.error.what(), c.message);
    }
}

TEST(ProcessError, EqualOnlyWithSameCaseAndPayload)
{
    EXPECT_EQ(ProcessError::timedOut(0.5), ProcessError::timedOut(0.5));
    EXPECT_NE(ProcessError::timedOut(0.5), ProcessError::timedOut(1));
    // The same text under two different kinds must not compare equal.
    EXPECT_NE(ProcessError::binaryNotFound("x"), ProcessError::spawnFailed("x"));
    // The exit codes match, so only the stderr text can tell these two apart.
    EXPECT_NE(ProcessError::nonZeroExit(1, "a"), ProcessError::nonZeroExit(1, "b"));
    EXPECT_EQ(ProcessError::nonZeroExit(1, "a").stderrText(), "a");
}

} // namespace
} // namespace sayvelo
