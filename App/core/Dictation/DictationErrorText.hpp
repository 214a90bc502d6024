// The one line of text a user sees for a failed dictation.
#pragma once

#include <exception>
#include <string>

namespace sayvelo {

/// The user-facing text of a dictation failure: the `userMessage` of a transcription, paste,
/// audio or hotkey error, else the exception's own description. Pure; any thread.
std::string friendlyErrorText(const std::exception_ptr &error);

/// The error's own description and type name, for the failure log.
struct ErrorDescription {
    std::string text;
    std::string typeName;
};
ErrorDescription describeError(const std::exception_ptr &error);

} // namespace sayvelo
