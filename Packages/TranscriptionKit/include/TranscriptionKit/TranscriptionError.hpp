// The one failure type of every speech-to-text engine, with its user-facing texts.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace sayvelo {

/// Thrown or reported by every engine. Plain value; any thread.
class TranscriptionError : public std::exception {
public:
    enum class Kind {
        InvalidResponse,
        HttpError,
        NetworkError,
        DecodingError,
        MissingAPIKey,
        EmptyAudio,
    };

    /// The provider's answer is not of the expected kind.
    static TranscriptionError invalidResponse(std::string reason);
    /// An HTTP exchange ended with a status outside 200...299.
    static TranscriptionError httpError(std::int64_t status, std::string body);
    /// The transport failed; `reason` is the transport's description of the failure.
    static TranscriptionError networkError(std::string reason);
    /// The provider's answer cannot be decoded or lacks the transcript.
    static TranscriptionError decodingError(std::string reason);
    /// A cloud engine has no API key.
    static TranscriptionError missingAPIKey();
    /// The recording holds no samples.
    static TranscriptionError emptyAudio();

    Kind kind() const { return m_kind; }
    /// The reason of `InvalidResponse`, `NetworkError` and `DecodingError`; empty otherwise.
    const std::string &reason() const { return m_text; }
    /// The status of `HttpError`; 0 otherwise.
    std::int64_t status() const { return m_status; }
    /// The response body of `HttpError`; empty otherwise.
    const std::string &body() const { return m_text; }

    /// The text shown to the user. An HTTP error shows at most the first 200 characters of its
    /// trimmed body.
    std::string userMessage() const;
    /// The same text as `userMessage()`.
    const char *what() const noexcept override;

    /// Same case and equal payload.
    friend bool operator==(const TranscriptionError &a, const TranscriptionError &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_text == b.m_text;
    }

private:
    TranscriptionError(Kind kind, std::int64_t status, std::string text);

    Kind m_kind;
    std::int64_t m_status;
    std::string m_text;
    std::string m_what;
};

} // namespace sayvelo
