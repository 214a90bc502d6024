// Batch transcription through an OpenAI-compatible cloud service (OpenAI, Groq, the product
// cloud).
#pragma once

#include "TranscriptionKit/HTTPClient.hpp"
#include "TranscriptionKit/TranscriptionBackend.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace sayvelo {

/// Uploads the recording as a WAV file in one multipart POST to "<baseURL>/v1/audio/
/// transcriptions" with a bearer key and reads the JSON answer. No retries, nothing logged, no
/// state between calls; `prepare` opens the connection an upload goes over. Immutable; any
/// thread, calls may run concurrently. Owned by the dictation pipeline.
class CloudWhisperBackend final : public TranscriptionBackend {
public:
    static constexpr std::string_view openAIBaseURL = "https://api.openai.com";
    static constexpr std::string_view groqBaseURL = "https://api.groq.com/openai";

    /// `apiKey` empty means none. `client` is shared: the application's one HTTP client serves
    /// every backend.
    CloudWhisperBackend(std::string name, std::string apiKey, std::string baseURL,
                        std::string defaultModel, std::shared_ptr<HTTPClient> client);

    /// An instance named "openai".
    static CloudWhisperBackend openAI(std::string apiKey, std::shared_ptr<HTTPClient> client,
                                      std::string baseURL = std::string(openAIBaseURL),
                                      std::string defaultModel = "whisper-1");
    /// An instance named "groq".
    static CloudWhisperBackend groq(std::string apiKey, std::shared_ptr<HTTPClient> client,
                                    std::string baseURL = std::string(groqBaseURL),
                                    std::string defaultModel = "whisper-large-v3-turbo");

    std::string name() const override { return m_name; }

    /// Throws `TranscriptionError`: `missingAPIKey` (checked first), `emptyAudio`, whatever the
    /// client throws (a stop request included), `httpError` for a status outside 200...299 with
    /// the body as text (empty when it is not UTF-8), or `decodingError` from the answer. The
    /// default model of `TranscriptionOptions` is replaced by this instance's default model.
    TranscriptionResult transcribe(const PCMBuffer &audio, const TranscriptionOptions &options,
                                   std::stop_token stop = {}) override;

    /// A connection to the service's endpoint, through the client's `preconnect`; nothing
    /// without a key, since no upload would follow.
    std::unique_ptr<PreparedTranscription> prepare(std::stop_token stop = {}) const override;
    /// `transcribe` over the connection `prepare` opened, when it still serves.
    TranscriptionResult transcribePrepared(const PCMBuffer &audio,
                                           const TranscriptionOptions &options,
                                           std::unique_ptr<PreparedTranscription> prepared,
                                           std::stop_token stop = {}) override;

private:
    TranscriptionResult upload(const PCMBuffer &audio, const TranscriptionOptions &options,
                               std::unique_ptr<HTTPPreconnection> connection,
                               std::stop_token stop);

    std::string m_name;
    std::string m_apiKey;
    std::string m_baseURL;
    std::string m_defaultModel;
    std::shared_ptr<HTTPClient> m_client;
};

} // namespace sayvelo
