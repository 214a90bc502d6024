// Engine and chat client selection from the settings.
#include "Cloud/BackendSelector.hpp"

#include "Cloud/ProductCloud.hpp"

#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <algorithm>
#include <cctype>

namespace sayvelo {
namespace {

// Turns the current settings into a description of the engine or chat client to build.
// resolveBackend() asks for Cloud Mode's engine first and then follows the user's own local or
// cloud settings; the chat and streaming choices have their own entry points. An empty optional
// means that the chosen option can't be used as configured, and apart from Cloud Mode's override
// no other provider is tried in its place.
constexpr std::chrono::seconds kWhisperCppTimeout{300};
constexpr std::string_view kOnDeviceDefaultModel = "openai_whisper-base";

} // namespace

BackendSelector::BackendSelector(const SettingsStore &settings, const ProductCloud &cloud,
                                 ProviderAddresses addresses)
    : m_settings(settings), m_cloud(cloud), m_addresses(std::move(addresses))
{
}

// An empty result isn't an error here: resolveBackend() takes it as a sign to go on with the
// user's own settings.
std::optional<TranscriptionEngineChoice> BackendSelector::cloudTranscriptionOverride() const
{
    if (!m_settings.get(SettingKeys::cloudMode())) {
        return std::nullopt;
    }
    auto deviceKey = m_cloud.deviceAPIKey();
    if (deviceKey.empty()) {
        return std::nullopt;
    }
    TranscriptionEngineChoice choice;
    choice.kind = TranscriptionEngineChoice::Kind::CloudWhisper;
    choice.name = "openai";
    choice.apiKey = std::move(deviceKey);
    choice.baseURL = m_cloud.baseURL();
    choice.model = "whisper-1";
    // Marks the engine as the product cloud's. The name and model are the same as in the OpenAI
    // branch of resolveCloudBackend(), so they can't tell the two apart.
    choice.viaProductCloud = true;
    return choice;
}

// Unlike the transcription override, an empty result has no fallback in this class;
// localReasoner() is a separate call that the caller must make.
std::optional<ChatClientChoice> BackendSelector::cloudReasoner() const
{
    if (!m_settings.get(SettingKeys::cloudMode())) {
        return std::nullopt;
    }
    auto deviceKey = m_cloud.deviceAPIKey();
    if (deviceKey.empty()) {
        return std::nullopt;
    }
    // The product cloud is addressed as an OpenAI client, with the device key in the place of the
    // user's key.
    return ChatClientChoice{ChatClientChoice::Kind::OpenAI, std::move(deviceKey),
                            m_cloud.baseURL() + "/v1/responses", {}};
}

std::optional<ChatClientChoice> BackendSelector::localReasoner() const
{
    return chatClientFor(m_settings.get(SettingKeys::reasoningProvider()));
}

// Any provider other than the three named ones, including an empty or misspelt value, reaches the
// OpenAI branch at the end.
std::optional<ChatClientChoice> BackendSelector::chatClientFor(std::string_view provider) const
{
    using Kind = ChatClientChoice::Kind;
    if (provider == "anthropic") {
        auto key = m_settings.get(SettingKeys::anthropicAPIKey());
        if (key.empty()) {
            return std::nullopt;
        }
        return ChatClientChoice{Kind::Anthropic, std::move(key),
                                m_addresses.anthropic + "/v1/messages", "2023-06-01"};
    }
    if (provider == "gemini") {
        auto key = m_settings.get(SettingKeys::geminiAPIKey());
        if (key.empty()) {
            return std::nullopt;
        }
        return ChatClientChoice{Kind::Gemini, std::move(key), m_addresses.gemini + "/v1beta", {}};
    }
    if (provider == "local") {
        auto endpoint = m_settings.get(SettingKeys::localLLMEndpoint());
        auto key = m_settings.get(SettingKeys::localLLMAPIKey());
        // The key may be empty here, unlike in the other branches; the address alone decides
        // whether there is a client.
        if (!parsesAsURL(endpoint)) {
            return std::nullopt;
        }
        return ChatClientChoice{Kind::Local, std::move(key), std::move(endpoint), {}};
    }
    auto key = m_settings.get(SettingKeys::openAIAPIKey());
    if (key.empty()) {
        return std::nullopt;
    }
    return ChatClientChoice{Kind::OpenAI, std::move(key), m_addresses.openAI + "/v1/responses", {}};
}

std::optional<TranscriptionEngineChoice> BackendSelector::resolveBackend() const
{
    // The override wins over the mode, so even "local" has no effect while Cloud Mode is on and a
    // device key is stored.
    if (auto cloud = cloudTranscriptionOverride()) {
        return cloud;
    }
    // An empty mode counts as "cloud", which every value but "local" already means.
    if (m_settings.get(SettingKeys::localTranscriptionMode()) == "local") {
        return resolveLocalBackend();
    }
    return resolveCloudBackend();
}

// Only the exact value "whisperCpp" selects whisper.cpp; every other engine value means the
// on-device engine, which always yields a choice.
std::optional<TranscriptionEngineChoice> BackendSelector::resolveLocalBackend() const
{
    const auto engine = m_settings.get(SettingKeys::localTranscriptionEngine());
    const auto model = m_settings.get(SettingKeys::whisperModel());
    TranscriptionEngineChoice choice;
    if (engine == "whisperCpp") {
        choice.binaryPath = m_settings.get(SettingKeys::whisperCppBinaryPath());
        choice.modelPath = m_settings.get(SettingKeys::whisperCppModelPath());
        // Both paths are needed. With one missing the half-filled choice is dropped, and the
        // on-device engine isn't tried instead.
        if (choice.binaryPath.empty() || choice.modelPath.empty()) {
            return std::nullopt;
        }
        choice.kind = TranscriptionEngineChoice::Kind::WhisperCpp;
        choice.name = "whisperCpp";
        choice.timeout = kWhisperCppTimeout;
        return choice;
    }
    choice.kind = TranscriptionEngineChoice::Kind::OnDeviceWhisper;
    choice.name = "whisperKit";
    choice.model = model.empty() ? std::string(kOnDeviceDefaultModel) : model;
    // whisper-server is looked for beside the whisper.cpp the user set up.
    choice.binaryPath = m_settings.get(SettingKeys::whisperCppBinaryPath());
    return choice;
}

// Every provider value but "groq" means OpenAI, an empty one included.
std::optional<TranscriptionEngineChoice> BackendSelector::resolveCloudBackend() const
{
    TranscriptionEngineChoice choice;
    choice.kind = TranscriptionEngineChoice::Kind::CloudWhisper;
    if (m_settings.get(SettingKeys::transcriptionProvider()) == "groq") {
        choice.apiKey = m_settings.get(SettingKeys::groqAPIKey());
        choice.name = "groq";
        choice.baseURL = m_addresses.groq;
        choice.model = "whisper-large-v3-turbo";
    } else {
        choice.apiKey = m_settings.get(SettingKeys::openAIAPIKey());
        choice.name = "openai";
        choice.baseURL = m_addresses.openAI;
        choice.model = "whisper-1";
    }
    // One test serves both branches. With "groq" chosen and no Groq key the result is empty even
    // if an OpenAI key is stored.
    if (choice.apiKey.empty()) {
        return std::nullopt;
    }
    return choice;
}

// Deepgram is the default for every provider value but "assemblyai". AssemblyAI without a key
// gives nothing and doesn't fall through to Deepgram.
std::optional<StreamingEngineChoice> BackendSelector::resolveStreamingBackend() const
{
    if (m_settings.get(SettingKeys::streamingProvider()) == "assemblyai") {
        auto key = m_settings.get(SettingKeys::assemblyAIAPIKey());
        if (key.empty()) {
            return std::nullopt;
        }
        return StreamingEngineChoice{StreamingEngineChoice::Kind::AssemblyAI, std::move(key), {},
                                     m_addresses.assemblyAI};
    }
    auto key = m_settings.get(SettingKeys::deepgramAPIKey());
    if (key.empty()) {
        return std::nullopt;
    }
    return StreamingEngineChoice{StreamingEngineChoice::Kind::Deepgram, std::move(key), "nova-3",
                                 m_addresses.deepgram};
}

// The provider test must stay the same as in resolveStreamingBackend(); otherwise this could
// report a key for a provider that isn't the one used.
bool BackendSelector::streamingCredentialsPresent() const
{
    const auto &key = m_settings.get(SettingKeys::streamingProvider()) == "assemblyai"
                          ? SettingKeys::assemblyAIAPIKey()
                          : SettingKeys::deepgramAPIKey();
    return !m_settings.get(key).empty();
}

// Checks the form only, not whether a host exists or the scheme is known: "localhost:8080" passes
// with "localhost" as its scheme, while "8080:x" fails because a scheme must begin with a letter.
bool BackendSelector::parsesAsURL(std::string_view text)
{
    const auto colon = text.find(':');
    // Refuses a text with no colon, with nothing before it (":x") or with nothing after it
    // ("http:", where colon is 4 and the size 5). An empty text has no colon, so the test ends
    // before front() is reached.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size() ||
        !std::isalpha(static_cast<unsigned char>(text.front()))) {
        return false;
    }
    const auto scheme = text.substr(0, colon);
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold for bytes from 0x80 up.
    const bool schemeValid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    // Scans the whole text, scheme included. 0x20 is the space and everything below it a control
    // character; bytes from 0x80 up pass, so non-ASCII letters are accepted.
    const bool restValid = std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
    return schemeValid && restValid;
}

} // namespace sayvelo
