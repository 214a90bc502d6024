// Texts of the engines' error.
#include "TranscriptionKit/TranscriptionError.hpp"

#include <Core/Assert.hpp>
#include <Core/UnicodeText.hpp>

#include <utility>

namespace sayvelo {
namespace {
// Builds the engines' error: a named function per kind passes the kind, status and text to the
// constructor, which renders the user message once and stores it for what(). userMessage() builds
// the same text afresh on each call. Only an HTTP error has a status of its own; the other kinds
// pass 0.
constexpr std::size_t kBodySnippetCharacters = 200;
} // namespace

// userMessage() reads the kind, status and text, and members are initialised in the order the
// class declares them, so m_what must be declared after those three.
TranscriptionError::TranscriptionError(Kind kind, std::int64_t status, std::string text)
    : m_kind(kind), m_status(status), m_text(std::move(text)), m_what(userMessage())
{
}

TranscriptionError TranscriptionError::invalidResponse(std::string reason)
{
    return TranscriptionError(Kind::InvalidResponse, 0, std::move(reason));
}

TranscriptionError TranscriptionError::httpError(std::int64_t status, std::string body)
{
    return TranscriptionError(Kind::HttpError, status, std::move(body));
}

TranscriptionError TranscriptionError::networkError(std::string reason)
{
    return TranscriptionError(Kind::NetworkError, 0, std::move(reason));
}

TranscriptionError TranscriptionError::decodingError(std::string reason)
{
    return TranscriptionError(Kind::DecodingError, 0, std::move(reason));
}

TranscriptionError TranscriptionError::missingAPIKey()
{
    return TranscriptionError(Kind::MissingAPIKey, 0, {});
}

TranscriptionError TranscriptionError::emptyAudio()
{
    return TranscriptionError(Kind::EmptyAudio, 0, {});
}

std::string TranscriptionError::userMessage() const
{
    switch (m_kind) {
    case Kind::InvalidResponse:
        return "Unexpected response from provider: " + m_text;
    case Kind::HttpError: {
        // Trimming before cutting keeps leading blanks from using up the 200 characters.
        const std::string snippet =
            unicode::graphemePrefix(unicode::trimmed(m_text), kBodySnippetCharacters);
        std::string message = "Transcription service returned HTTP " + std::to_string(m_status);
        // With status 502 and nothing left of the body, the message is "Transcription service
        // returned HTTP 502."
        if (snippet.empty()) {
            return message + ".";
        }
        return message + ": " + snippet;
    }
    case Kind::NetworkError:
        return "Network error: " + m_text;
    case Kind::DecodingError:
        return "Couldn't parse provider response: " + m_text;
    case Kind::MissingAPIKey:
        return "Add an API key in Settings to transcribe via the cloud.";
    case Kind::EmptyAudio:
        return "Nothing to transcribe \u2014 the recording was empty.";
    }
    SAYVELO_UNREACHABLE("unknown transcription error");
}

const char *TranscriptionError::what() const noexcept
{
    // Returns the stored text because building a string here could throw from a noexcept function.
    // The pointer is valid only as long as this error object.
    return m_what.c_str();
}

} // namespace sayvelo
