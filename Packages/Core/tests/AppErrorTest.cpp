// Texts and equality of the cross-area error.
#include <Core/AppError.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks the texts an AppError shows, how two errors compare, and how permissions convert to and
// from their raw strings. A table pairs each error with its expected message and optional
// suggestion, and one loop checks them all. The texts are compared in full, so a change of wording
// has to be made here as well.
struct TextCase {
    AppError error;
    std::string message;
    std::optional<std::string> suggestion;
};

// The suggestion spells a permission with a capital first letter and the rest in lower case, so
// inputMonitoring becomes Inputmonitoring, while the message keeps the raw value. An empty program
// name leaves the message starting with a space, and the captured "boom" appears in neither text.
TEST(AppError, TextsPerCase)
{
    const std::vector<TextCase> cases = {
        {AppError::permissionDenied(AppError::Permission::InputMonitoring),
         "Sayvelo needs inputMonitoring access to do that.",
         "Open Settings → Privacy → Inputmonitoring."},
        {AppError::permissionDenied(AppError::Permission::SystemAudioCapture),
         "Sayvelo needs systemAudioCapture access to do that.",
         "Open Settings → Privacy → Systemaudiocapture."},
        {AppError::subprocessFailed("whisper-cli", -9, "boom"), "whisper-cli exited with code -9.",
         "Try again, or switch engines in Settings → Speech-to-Text."},
        {AppError::subprocessFailed("", 2, ""), " exited with code 2.",
         "Try again, or switch engines in Settings → Speech-to-Text."},
        {AppError::transcriptionFailed("timeout"), "Transcription failed: timeout",
         "Check your internet connection and API key."},
        {AppError::databaseCorrupt("bad page"), "Data store problem: bad page",
         "Restart Sayvelo. If this persists, contact support."},
        {AppError::notImplemented("Meetings"), "Meetings isn't available yet.", std::nullopt},
        {AppError::networkUnavailable(), "No network connection.",
         "Switch to a local transcription engine in Settings."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.userMessage(), c.message);
        EXPECT_EQ(c.error.recoverySuggestion(), c.suggestion) << c.message;
        // what() has to carry the same text as userMessage(), so code that catches a plain
        // std::exception reports the same words.
        EXPECT_STREQ(c.error.what(), c.message.c_str());
    }
}

// The third argument counts although no user text shows it, and errors of different kinds differ
// even when built from the same string.
TEST(AppError, EqualityIncludesStandardError)
{
    EXPECT_EQ(AppError::subprocessFailed("a", 1, "x"), AppError::subprocessFailed("a", 1, "x"));
    EXPECT_FALSE(AppError::subprocessFailed("a", 1, "x") == AppError::subprocessFailed("a", 1, "y"));
    EXPECT_FALSE(AppError::transcriptionFailed("a") == AppError::databaseCorrupt("a"));
}

// Each raw value must lead back to its own permission; a spelling that differs in case, or an
// empty string, gives nullopt instead of a default.
TEST(AppError, PermissionRawValuesRoundTripCaseSensitively)
{
    for (auto p : {AppError::Permission::Microphone, AppError::Permission::Accessibility,
                   AppError::Permission::InputMonitoring, AppError::Permission::Calendar,
                   AppError::Permission::SystemAudioCapture}) {
        EXPECT_EQ(permissionFromRawValue(rawValue(p)), p);
    }
    EXPECT_EQ(rawValue(AppError::Permission::InputMonitoring), "inputMonitoring");
    EXPECT_EQ(permissionFromRawValue("Microphone"), std::nullopt);
    EXPECT_EQ(permissionFromRawValue(""), std::nullopt);
}

} // namespace
} // namespace sayvelo
