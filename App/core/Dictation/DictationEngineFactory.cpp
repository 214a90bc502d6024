// The application's engines and chat clients.
#include "Dictation/DictationEngineFactory.hpp"

#include <ReasoningKit/AnthropicReasoner.hpp>
#include <ReasoningKit/GeminiReasoner.hpp>
#include <ReasoningKit/LlamaServerReasoner.hpp>
#include <ReasoningKit/OpenAIReasoner.hpp>
#include <TranscriptionKit/AssemblyAIStreamingBackend.hpp>
#include <TranscriptionKit/CloudWhisperBackend.hpp>
#include <TranscriptionKit/DeepgramStreamingBackend.hpp>
#include <TranscriptionKit/WhisperCppBackend.hpp>
#include <TranscriptionKit/WhisperKitBackend.hpp>

#include <Core/Assert.hpp>

#include <utility>

namespace sayvelo {

ProviderEngineFactory::ProviderEngineFactory(Services services) : m_services(std::move(services))
{
    SAYVELO_ASSERT(m_services.clock && "streaming engines need a clock");
}

std::shared_ptr<TranscriptionBackend>
ProviderEngineFactory::makeTranscriber(const TranscriptionEngineChoice &choice)
{
    using Kind = TranscriptionEngineChoice::Kind;
    // Runs before the new engine is built, so the kept one is let go even if building then throws.
    if (choice.kind != Kind::OnDeviceWhisper) {
        // Its server would only hold memory and a port while another engine is in use; it stops
        // once a dictation still using it has ended.
        std::shared_ptr<TranscriptionBackend> retired;
        // `retired` is declared outside the lock so that the last reference, if this is it, is
        // released after the unlock and its teardown blocks no other caller.
        MutexLock lock(m_mutex);
        retired = std::move(m_onDevice);
        // Cleared together with the engine, so a remembered choice never stands without its
        // engine.
        m_onDeviceChoice.reset();
        lock.unlock();
    }
    switch (choice.kind) {
    case Kind::CloudWhisper:
        return std::make_shared<CloudWhisperBackend>(choice.name, choice.apiKey, choice.baseURL,
                                                     choice.model, m_services.http);
    case Kind::WhisperCpp: {
        // Stays empty when the choice sets no timeout; otherwise the bare count is passed on, in
        // whatever unit the choice uses.
        std::optional<double> timeout;
        if (choice.timeout) {
            timeout = static_cast<double>(choice.timeout->count());
        }
        return std::make_shared<WhisperCppBackend>(choice.binaryPath, choice.modelPath,
                                                   std::nullopt, timeout, m_services.processes);
    }
    case Kind::OnDeviceWhisper:
        return onDeviceEngine(choice);
    }
    SAYVELO_UNREACHABLE("unknown transcription engine kind");
}

std::shared_ptr<TranscriptionBackend>
ProviderEngineFactory::onDeviceEngine(const TranscriptionEngineChoice &choice)
{
    std::shared_ptr<TranscriptionBackend> retired;
    MutexLock lock(m_mutex);
    // The whole choice is compared, so a change in any field its equality covers builds a new
    // engine.
    if (m_onDevice && m_onDeviceChoice == choice) {
        return m_onDevice;
    }
    WhisperKitBackend::ServerSettings server;
    server.clock = m_services.clock;
    if (!choice.binaryPath.empty()) {
        server.whisperCliPath = choice.binaryPath;
    }
    // The replacement is fully built before the exchange, so if its construction throws, the
    // previous engine and its choice remain in place.
    retired = std::exchange(
        m_onDevice, std::make_shared<WhisperKitBackend>(choice.model, std::nullopt,
                                                        m_services.models, std::move(server)));
    m_onDeviceChoice = choice;
    // Copied under the lock, because another caller may replace or clear `m_onDevice` as soon as
    // it is released.
    auto engine = m_onDevice;
    lock.unlock();
    // Stopping the previous server takes a moment, which no other caller waits for.
    retired.reset();
    return engine;
}

std::shared_ptr<StreamingTranscriber>
ProviderEngineFactory::makeStreamingTranscriber(const StreamingEngineChoice &choice)
{
    using Kind = StreamingEngineChoice::Kind;
    switch (choice.kind) {
    case Kind::Deepgram:
        // The clock is dereferenced here, which is why the constructor insists on one.
        return std::make_shared<DeepgramStreamingBackend>(
            choice.apiKey, choice.model, *m_services.clock, m_services.webSockets, choice.baseURL);
    case Kind::AssemblyAI:
        return std::make_shared<AssemblyAIStreamingBackend>(choice.apiKey, *m_services.clock,
                                                            m_services.webSockets, choice.baseURL);
    }
    SAYVELO_UNREACHABLE("unknown streaming engine kind");
}

std::shared_ptr<const Reasoner>
ProviderEngineFactory::makeChatClient(const ChatClientChoice &choice)
{
    using Kind = ChatClientChoice::Kind;
    switch (choice.kind) {
    case Kind::OpenAI:
        return std::make_shared<OpenAIReasoner>(choice.apiKey, choice.endpoint,
                                                m_services.chatSession);
    case Kind::Anthropic:
        return std::make_shared<AnthropicReasoner>(choice.apiKey, choice.endpoint,
                                                   choice.apiVersion, m_services.chatSession);
    case Kind::Gemini:
        return std::make_shared<GeminiReasoner>(choice.apiKey, choice.endpoint,
                                                m_services.chatSession);
    case Kind::Local:
        // Takes the endpoint before the key, the reverse of the other three clients.
        return std::make_shared<LlamaServerReasoner>(choice.endpoint, choice.apiKey,
                                                     m_services.chatSession);
    }
    SAYVELO_UNREACHABLE("unknown chat client kind");
}

} // namespace sayvelo
