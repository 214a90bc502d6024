// Which transcription engine and chat client the settings choose, decided afresh on every call.
#pragma once

#include "Cloud/EngineChoice.hpp"
#include "Cloud/ProviderAddresses.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

class ProductCloud;
class SettingsStore;

/// Reads the settings a choice needs, one after another and only on the branch that needs
/// them, and returns the engine or client to build, or nothing when a key, path or address is
/// missing. Caches nothing, so a settings change counts from the next call. Every call may
/// block on the keyring: any thread but the main one. Owned by the composition root; borrows
/// the settings store and the product cloud.
class BackendSelector {
public:
    BackendSelector(const SettingsStore &settings, const ProductCloud &cloud,
                    ProviderAddresses addresses = {});

    /// Cloud Mode's transcription engine: on when "cloud.enabled" is true and a device key is
    /// stored (the key is not read when Cloud Mode is off).
    std::optional<TranscriptionEngineChoice> cloudTranscriptionOverride() const;
    /// Cloud Mode's chat client under the same two conditions.
    std::optional<ChatClientChoice> cloudReasoner() const;
    /// The chat client of "reasoning.provider" with the user's own key.
    std::optional<ChatClientChoice> localReasoner() const;
    /// The chat client of `provider` (already read) with the user's own key; used by the
    /// dictation clean-up, which reads the provider and the model first.
    std::optional<ChatClientChoice> chatClientFor(std::string_view provider) const;

    /// The batch engine of a dictation: Cloud Mode's override, else "transcription.mode".
    std::optional<TranscriptionEngineChoice> resolveBackend() const;
    std::optional<TranscriptionEngineChoice> resolveLocalBackend() const;
    std::optional<TranscriptionEngineChoice> resolveCloudBackend() const;

    /// The streaming engine of "transcription.streamingProvider" with the user's key.
    std::optional<StreamingEngineChoice> resolveStreamingBackend() const;
    /// Whether the chosen streaming provider has a key, by the same provider test.
    bool streamingCredentialsPresent() const;

    const ProviderAddresses &addresses() const { return m_addresses; }

    /// Whether `text` can serve as a request address: a scheme, then no white space or control
    /// characters.
    static bool parsesAsURL(std::string_view text);

private:
    const SettingsStore &m_settings;
    const ProductCloud &m_cloud;
    const ProviderAddresses m_addresses;
};

} // namespace sayvelo
