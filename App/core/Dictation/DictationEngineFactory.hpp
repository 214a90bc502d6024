// Builds the engines and chat clients that the selection chose.
#pragma once

#include "Cloud/EngineChoice.hpp"

#include <Core/Mutex.hpp>
#include <TranscriptionKit/WebSocketTransport.hpp>

#include <memory>
#include <optional>

namespace sayvelo {

class Clock;
class HTTPClient;
class HttpSession;
class ModelDownloader;
class ProcessRunner;
class Reasoner;
class StreamingTranscriber;
class TranscriptionBackend;

/// Turns a choice into a working engine or client. Building only stores settings; connecting,
/// launching or loading happens on first use. Any thread. Owned by the composition root.
class DictationEngineFactory {
public:
    virtual ~DictationEngineFactory() = default;
    virtual std::shared_ptr<TranscriptionBackend>
    makeTranscriber(const TranscriptionEngineChoice &choice) = 0;
    virtual std::shared_ptr<StreamingTranscriber>
    makeStreamingTranscriber(const StreamingEngineChoice &choice) = 0;
    virtual std::shared_ptr<const Reasoner> makeChatClient(const ChatClientChoice &choice) = 0;
};

/// The application's engines: cloud uploads over the shared HTTP client, whisper.cpp through
/// the process runner, the on-device server with the model store, the WebSocket engines and the
/// chat clients over the shared session. The on-device engine is kept and handed out again while
/// the same one is chosen, so its server stays warm from one dictation to the next; choosing
/// any other batch engine lets it go. Any thread; serialises internally.
class ProviderEngineFactory final : public DictationEngineFactory {
public:
    struct Services {
        std::shared_ptr<HTTPClient> http;
        std::shared_ptr<ModelDownloader> models;
        std::shared_ptr<ProcessRunner> processes;
        std::shared_ptr<HttpSession> chatSession;
        /// Streaming engines time their closing handshake on it, the on-device engine its
        /// server; must outlive them.
        Clock *clock = nullptr;
        WebSocketTransportFactory webSockets;
    };

    explicit ProviderEngineFactory(Services services);

    std::shared_ptr<TranscriptionBackend>
    makeTranscriber(const TranscriptionEngineChoice &choice) override;
    std::shared_ptr<StreamingTranscriber>
    makeStreamingTranscriber(const StreamingEngineChoice &choice) override;
    std::shared_ptr<const Reasoner> makeChatClient(const ChatClientChoice &choice) override;

private:
    std::shared_ptr<TranscriptionBackend> onDeviceEngine(const TranscriptionEngineChoice &choice);

    const Services m_services;
    Mutex m_mutex;
    std::optional<TranscriptionEngineChoice> m_onDeviceChoice SAYVELO_GUARDED_BY(m_mutex);
    std::shared_ptr<TranscriptionBackend> m_onDevice SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
