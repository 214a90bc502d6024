// The cloud upload: WAV encoding, a fresh multipart boundary per request, and status handling.
#include "TranscriptionKit/CloudWhisperBackend.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"
#include "TranscriptionKit/WhisperAPIRequest.hpp"

#include <AudioKit/WAVEncoder.hpp>
#include <Core/SecretScrub.hpp>
#include <Core/Utf8.hpp>
#include <Core/Uuid.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sayvelo {
namespace {

// Sends one finished recording to a Whisper-style HTTP endpoint and turns the answer into a
// result. transcribe() and transcribePrepared() both end in upload(), which checks the key and the
// audio, picks the model, encodes the WAV, builds the multipart body and sends it. prepare() may
// open a connection to the same URL beforehand; the caller gives it back through
// transcribePrepared(), which moves the connection on to upload(). Without a connection the
// request goes out through a plain send().
constexpr std::string_view kEndpointPath = "v1/audio/transcriptions";
constexpr auto kRequestTimeout = std::chrono::seconds(60);
// The slowest uplink an upload is given time for, besides the minute the answer may take: a
// long recording on a slow line must not fail for its size alone.
constexpr std::size_t kSlowUplinkBytesPerSecond = 64 * 1024;

// The base minute plus one second for each full 64 KiB of body. The integer division drops the
// rest: 1,000,000 bytes add 15 seconds and give 75, while a body under 64 KiB keeps just the 60.
std::chrono::milliseconds uploadDeadline(std::size_t bodyBytes)
{
    return kRequestTimeout + std::chrono::seconds(bodyBytes / kSlowUplinkBytesPerSecond);
}

// Adds a slash only where the base lacks one, so "base" and "base/" give the same URL.
std::string endpointURL(const std::string &baseURL)
{
    return baseURL + (baseURL.ends_with('/') ? "" : "/") + std::string(kEndpointPath);
}

// Carries the opened connection behind the general PreparedTranscription type.
// transcribePrepared() moves it out again, so one object serves one upload.
class PreparedUpload final : public PreparedTranscription {
public:
    explicit PreparedUpload(std::unique_ptr<HTTPPreconnection> connection)
        : connection(std::move(connection))
    {
    }
    std::unique_ptr<HTTPPreconnection> connection;
};

} // namespace

CloudWhisperBackend::CloudWhisperBackend(std::string name, std::string apiKey, std::string baseURL,
                                         std::string defaultModel,
                                         std::shared_ptr<HTTPClient> client)
    : m_name(std::move(name)), m_apiKey(std::move(apiKey)), m_baseURL(std::move(baseURL)),
      m_defaultModel(std::move(defaultModel)), m_client(std::move(client))
{
}

CloudWhisperBackend CloudWhisperBackend::openAI(std::string apiKey,
                                                std::shared_ptr<HTTPClient> client,
                                                std::string baseURL, std::string defaultModel)
{
    return CloudWhisperBackend("openai", std::move(apiKey), std::move(baseURL),
                               std::move(defaultModel), std::move(client));
}

CloudWhisperBackend CloudWhisperBackend::groq(std::string apiKey,
                                              std::shared_ptr<HTTPClient> client,
                                              std::string baseURL, std::string defaultModel)
{
    return CloudWhisperBackend("groq", std::move(apiKey), std::move(baseURL),
                               std::move(defaultModel), std::move(client));
}

TranscriptionResult CloudWhisperBackend::transcribe(const PCMBuffer &audio,
                                                    const TranscriptionOptions &options,
                                                    std::stop_token stop)
{
    return upload(audio, options, nullptr, std::move(stop));
}

std::unique_ptr<PreparedTranscription> CloudWhisperBackend::prepare(std::stop_token stop) const
{
    // Without a key upload() throws before it sends anything, so a connection opened here would go
    // unused.
    if (m_apiKey.empty()) {
        return nullptr;
    }
    auto connection = m_client->preconnect(endpointURL(m_baseURL), std::move(stop));
    if (!connection) {
        return nullptr;
    }
    return std::make_unique<PreparedUpload>(std::move(connection));
}

TranscriptionResult CloudWhisperBackend::transcribePrepared(
    const PCMBuffer &audio, const TranscriptionOptions &options,
    std::unique_ptr<PreparedTranscription> prepared, std::stop_token stop)
{
    std::unique_ptr<HTTPPreconnection> connection;
    // A null pointer or another backend's object makes the cast yield null; the connection then
    // stays empty and the upload still goes ahead.
    if (auto *ours = dynamic_cast<PreparedUpload *>(prepared.get())) {
        connection = std::move(ours->connection);
    }
    return upload(audio, options, std::move(connection), std::move(stop));
}

TranscriptionResult CloudWhisperBackend::upload(const PCMBuffer &audio,
                                                const TranscriptionOptions &options,
                                                std::unique_ptr<HTTPPreconnection> connection,
                                                std::stop_token stop)
{
    // Both checks come before the encoding and before any network use.
    if (m_apiKey.empty()) {
        throw TranscriptionError::missingAPIKey();
    }
    if (audio.sampleCount() == 0) {
        throw TranscriptionError::emptyAudio();
    }
    TranscriptionOptions sent = options;
    // The model of the default options stands for "none chosen" and gives way to this backend's
    // own. Only the copy changes, so the caller's options stay as they were.
    if (sent.model == TranscriptionOptions::defaultOptions().model) {
        sent.model = m_defaultModel;
    }
    const std::string wav = WAVEncoder::encode(audio);
    // The random part makes it practically impossible for the boundary to occur inside the WAV
    // bytes, where it would end the part early.
    auto [body, contentType] =
        WhisperAPIRequest::multipartBody(wav, sent, WhisperAPIRequest::defaultFilename,
                                         "tolvane-" + Uuid::random().uppercaseString());

    HTTPRequest request;
    request.method = "POST";
    request.url = endpointURL(m_baseURL);
    request.timeout = kRequestTimeout;
    // Has to be worked out before the body is moved into the request below, while its size can
    // still be read.
    request.deadline = uploadDeadline(body.size());
    request.setHeader("Authorization", "Bearer " + m_apiKey);
    request.setHeader("Content-Type", std::move(contentType));
    request.body = std::move(body);

    const HTTPResponse response =
        connection ? m_client->sendPreconnected(request, std::move(connection), std::move(stop))
                   : m_client->send(request, std::move(stop));
    // A redirect status that gets this far is a failure too. An error body that is not valid UTF-8
    // is replaced by an empty text, and the status alone tells what happened.
    if (response.status < 200 || response.status > 299) {
        // A provider may echo the request's Authorization header; the body ends up shown, stored
        // with the record and logged.
        throw TranscriptionError::httpError(
            response.status,
            isValidUtf8(response.body) ? withoutSecrets(response.body, {m_apiKey}) : std::string());
    }
    return WhisperAPIRequest::parseResponse(response.body);
}

} // namespace sayvelo
