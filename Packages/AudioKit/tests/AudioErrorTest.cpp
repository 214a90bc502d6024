// Texts and equality of the audio module's error.
#include <AudioKit/AudioError.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sayvelo {
namespace {

// Pins the texts that AudioError produces and what its equality takes into account. A table pairs
// each error with its expected message and description, and one loop checks them all; the second
// test varies the case and the reason separately to show that both count.
TEST(AudioError, MessagesAndDescriptionsPerCase)
{
    struct Case {
        AudioError error;
        std::string message;
        std::string description;
    };
    const std::vector<Case> cases = {
        {AudioError::engineStartFailed("canAddInput false"),
         "Couldn't start audio: canAddInput false",
         R"(engineStartFailed(reason: "canAddInput false"))"},
        {AudioError::formatConversionFailed("odd rate"), "Audio conversion failed: odd rate",
         R"(formatConversionFailed(reason: "odd rate"))"},
        {AudioError::noInputDevice(), "No microphone found.", "noInputDevice"},
        {AudioError::microphoneDenied(), "Microphone permission is required.", "microphoneDenied"},
        {AudioError::tapAlreadyInstalled(), "An audio tap is already installed.",
         "tapAlreadyInstalled"},
        {AudioError::recordingFailed("Connection terminated"),
         "Recording stopped: Connection terminated",
         R"(recordingFailed(reason: "Connection terminated"))"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.userMessage(), c.message);
        // A case with a reason prints it quoted inside parentheses; a case without one prints its
        // bare name.
        EXPECT_EQ(c.error.description(), c.description);
        // what() must carry the user message, not the description. It returns a C string, so the
        // characters are compared rather than the pointers.
        EXPECT_STREQ(c.error.what(), c.message.c_str());
    }
}

TEST(AudioError, EqualityComparesCaseAndReason)
{
    EXPECT_EQ(AudioError::engineStartFailed("a"), AudioError::engineStartFailed("a"));
    EXPECT_FALSE(AudioError::engineStartFailed("a") == AudioError::engineStartFailed("b"));
    // Both sides hold the reason "a", so an equality that looked at the reason alone would fail
    // here.
    EXPECT_FALSE(AudioError::engineStartFailed("a") == AudioError::formatConversionFailed("a"));
    EXPECT_EQ(AudioError::noInputDevice(), AudioError::noInputDevice());
    // No reason is given on either side, which leaves the case to tell them apart.
    EXPECT_FALSE(AudioError::noInputDevice() == AudioError::microphoneDenied());
}

} // namespace
} // namespace sayvelo
