// The body of an OpenAI-compatible transcription request and the reading of its answer.
#pragma once

#include "TranscriptionKit/TranscriptionOptions.hpp"
#include "TranscriptionKit/TranscriptionResult.hpp"

#include <string>
#include <string_view>

namespace sayvelo {

/// Stateless functions; any thread.
namespace WhisperAPIRequest {

/// The file name the cloud backend gives the uploaded recording.
inline constexpr std::string_view defaultFilename = "audio.wav";

/// A finished multipart body and the content type that announces its boundary.
struct MultipartBody {
    std::string body;
    std::string contentType;
};

/// The multipart/form-data body of a transcription request: the WAV file as part "file" (type
/// "audio/wav"), then "model" and "response_format" always, then "language" and "prompt" only
/// when present and not empty. Never fails.
MultipartBody multipartBody(std::string_view wav, const TranscriptionOptions &options,
                            std::string_view filename, std::string boundary);

/// Reads the JSON answer {"text", "language", "duration"}; other keys are ignored and the text
/// is kept exactly as received. Throws `TranscriptionError::decodingError` when the body is not
/// a JSON object, a known key holds a value of the wrong kind, or "text" is missing or null
/// (reason "response missing 'text'").
TranscriptionResult parseResponse(std::string_view data);

} // namespace WhisperAPIRequest
} // namespace sayvelo
