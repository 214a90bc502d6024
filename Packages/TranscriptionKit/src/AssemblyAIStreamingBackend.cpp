// AssemblyAI's version-3 streaming protocol: the URL, the bare-key header, Terminate and its
// turn messages.
#include "TranscriptionKit/AssemblyAIStreamingBackend.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include "JsonFields.hpp"
#include "StreamingSession.hpp"

#include <nlohmann/json.hpp>

namespace sayvelo {
namespace {
// Passed to the session's constructor below; nothing in this file sends it directly.
constexpr const char *kTerminate = R"({"type":"Terminate"})";
} // namespace

// The key and base address are kept because `open` needs them later. `parseUpdate` works from the
// message text alone, so the session needs no reference back to this object.
AssemblyAIStreamingBackend::AssemblyAIStreamingBackend(std::string apiKey, Clock &clock,
                                                       WebSocketTransportFactory transportFactory,
                                                       std::string baseURL)
    : m_apiKey(std::move(apiKey)), m_baseURL(std::move(baseURL)),
      m_session(std::make_unique<StreamingSession>(
          clock, std::move(transportFactory), &AssemblyAIStreamingBackend::parseUpdate, kTerminate))
{
}

// Defined here, where StreamingSession.hpp is included, so the session's full type is known when
// it is destroyed.
AssemblyAIStreamingBackend::~AssemblyAIStreamingBackend() = default;

void AssemblyAIStreamingBackend::open(std::optional<std::string>)
{
    // The caller's optional argument is ignored. The key goes in twice: once for the session
    // itself, and once as the whole Authorization value, with no "Bearer" in front.
    m_session->open(m_apiKey, makeURL(m_baseURL), {{"Authorization", m_apiKey}});
}

void AssemblyAIStreamingBackend::send(std::string_view pcm16)
{
    m_session->send(pcm16);
}

void AssemblyAIStreamingBackend::finish()
{
    m_session->finish();
}

void AssemblyAIStreamingBackend::cancel()
{
    m_session->cancel();
}

std::shared_ptr<Channel<StreamingUpdate>> AssemblyAIStreamingBackend::updates() const
{
    return m_session->updates();
}

std::string AssemblyAIStreamingBackend::makeURL(std::string_view baseURL)
{
    // The format is fixed in the address and `send` passes bytes on as they come, so callers must
    // supply 16 kHz, 16-bit little-endian samples.
    return streamingEndpoint(baseURL, "/v3/ws?sample_rate=16000&encoding=pcm_s16le");
}

std::optional<StreamingUpdate> AssemblyAIStreamingBackend::parseUpdate(std::string_view jsonText)
{
    return JsonFields::readObject(
        jsonText, [](const nlohmann::json &message) -> std::optional<StreamingUpdate> {
            const auto type = JsonFields::optional<std::string>(message, "type");
            const auto transcript = JsonFields::optional<std::string>(message, "transcript");
            const bool endOfTurn =
                JsonFields::optional<bool>(message, "end_of_turn").value_or(false);
            const auto error = JsonFields::optional<std::string>(message, "error");
            const auto errorMessage = JsonFields::optional<std::string>(message, "message");
            // Tested before the turn check, which would otherwise drop errors as an uninteresting
            // type. "error" is preferred to "message", and a fixed text stands in when both are
            // absent.
            if (type == "Error") {
                return StreamingUpdate::error(TranscriptionError::invalidResponse(
                    error.value_or(errorMessage.value_or("AssemblyAI error"))));
            }
            // A missing "type" compares unequal to "Turn", so such a message is skipped too, as is
            // a turn with no words yet.
            if (type != "Turn" || !transcript || transcript->empty()) {
                return std::nullopt;
            }
            // A turn with transcript "hello" and "end_of_turn" true gives a final "hello"; with
            // the flag false or absent it gives a partial one.
            return endOfTurn ? StreamingUpdate::final(*transcript)
                             : StreamingUpdate::partial(*transcript);
        });
}

} // namespace sayvelo
