// Deepgram's live-listen protocol: the URL, the token header, CloseStream and its result
// messages.
#include "TranscriptionKit/DeepgramStreamingBackend.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include "JsonFields.hpp"
#include "StreamingSession.hpp"

#include <nlohmann/json.hpp>

namespace sayvelo {
namespace {

// Speaks a live transcription protocol on top of a StreamingSession. The constructor gives the
// session parseUpdate() for reading messages and the text that closes the stream; open() adds the
// URL and the token header, and the remaining calls pass straight to the session. parseUpdate()
// turns one JSON message into a final, partial or error update, or into nothing when it holds no
// words.
constexpr const char *kCloseStream = R"({"type":"CloseStream"})";

// The first alternative's transcript, or nothing. A channel must carry "alternatives" and every
// alternative a text "transcript", or the whole message counts as undecodable.
std::optional<std::string> firstTranscript(const nlohmann::json &message)
{
    const auto channel = message.find("channel");
    // A message without a channel is an ordinary case and gives nothing; only a malformed channel
    // throws. The throw ends in readObject(), which then drops the message.
    if (channel == message.end() || channel->is_null()) {
        return std::nullopt;
    }
    if (!channel->is_object()) {
        throw JsonFields::WrongKind("'channel' is not an object");
    }
    const auto alternatives = channel->find("alternatives");
    if (alternatives == channel->end() || !alternatives->is_array()) {
        throw JsonFields::WrongKind("'alternatives' is missing");
    }
    std::optional<std::string> first;
    // The loop runs on after the first alternative is found, so that a malformed later one still
    // discards the message. An empty array gives nothing.
    for (const auto &alternative : *alternatives) {
        if (!alternative.is_object()) {
            throw JsonFields::WrongKind("an alternative is not an object");
        }
        auto transcript = JsonFields::optional<std::string>(alternative, "transcript");
        if (!transcript) {
            throw JsonFields::WrongKind("an alternative lacks 'transcript'");
        }
        if (!first) {
            first = std::move(transcript);
        }
    }
    return first;
}

} // namespace

DeepgramStreamingBackend::DeepgramStreamingBackend(std::string apiKey, std::string model,
                                                   Clock &clock,
                                                   WebSocketTransportFactory transportFactory,
                                                   std::string baseURL)
    : m_apiKey(std::move(apiKey)), m_model(std::move(model)), m_baseURL(std::move(baseURL)),
      m_session(std::make_unique<StreamingSession>(
          clock, std::move(transportFactory), &DeepgramStreamingBackend::parseUpdate, kCloseStream))
{
}

DeepgramStreamingBackend::~DeepgramStreamingBackend() = default;

void DeepgramStreamingBackend::open(std::optional<std::string> language)
{
    m_session->open(m_apiKey, makeURL(language, m_model, m_baseURL),
                    {{"Authorization", "Token " + m_apiKey}});
}

void DeepgramStreamingBackend::send(std::string_view pcm16)
{
    m_session->send(pcm16);
}

void DeepgramStreamingBackend::finish()
{
    m_session->finish();
}

void DeepgramStreamingBackend::cancel()
{
    m_session->cancel();
}

std::shared_ptr<Channel<StreamingUpdate>> DeepgramStreamingBackend::updates() const
{
    return m_session->updates();
}

std::string DeepgramStreamingBackend::makeURL(const std::optional<std::string> &language,
                                              const std::string &model, std::string_view baseURL)
{
    // The query fixes the audio format: 16-bit linear samples, 16 kHz, one channel. Nothing here
    // converts, so the bytes given to send() must already match. The model is percent-encoded so
    // that a character such as "&" cannot start another parameter.
    std::string query = "/v1/listen?model=" + percentEncodedQueryValue(model) +
                        "&encoding=linear16&sample_rate=16000&channels=1&interim_results=true"
                        "&punctuate=true&smart_format=true";
    // A missing and an empty language are treated alike: the parameter is left out.
    if (language && !language->empty()) {
        query += "&language=" + percentEncodedQueryValue(*language);
    }
    return streamingEndpoint(baseURL, query);
}

std::optional<StreamingUpdate> DeepgramStreamingBackend::parseUpdate(std::string_view jsonText)
{
    return JsonFields::readObject(
        jsonText, [](const nlohmann::json &message) -> std::optional<StreamingUpdate> {
            // All fields are read before any is judged, so one of the wrong kind discards the
            // message whatever its type: {"type":"Error","message":5} gives nothing, not an error
            // update.
            const auto type = JsonFields::optional<std::string>(message, "type");
            const bool isFinal = JsonFields::optional<bool>(message, "is_final").value_or(false);
            const auto errorText = JsonFields::optional<std::string>(message, "message");
            const auto transcript = firstTranscript(message);
            // Tested before the transcript, because an error message without one would otherwise
            // be dropped below.
            if (type == "Error") {
                return StreamingUpdate::error(
                    TranscriptionError::invalidResponse(errorText.value_or("Deepgram error")));
            }
            if (!transcript || transcript->empty()) {
                return std::nullopt;
            }
            // A message that lacks "is_final" was read as false above and so counts as partial.
            return isFinal ? StreamingUpdate::final(*transcript)
                           : StreamingUpdate::partial(*transcript);
        });
}

} // namespace sayvelo
