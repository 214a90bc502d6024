// The Speech pane: how dictated audio becomes text, stored and shown back.
#pragma once

#include "Cloud/CloudUsage.hpp"
#include "Settings/SettingsPaneModel.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace sayvelo {

/// A text field that is written only when the user saves it. `committed` is what the store
/// holds as far as the pane knows; `error` is why the last save failed, cleared by a save
/// that succeeds. A failed save leaves `committed` alone, so the field still reads as unsaved.
struct SavedText {
    std::string text;
    std::string committed;
    std::optional<std::string> error;
    bool isDirty() const { return text != committed; }
    /// Takes the outcome of saving `saved`: stored, or the reason it was not.
    void applySave(std::string saved, std::optional<std::string> failure)
    {
        if (failure) {
            error = std::move(failure);
        } else {
            committed = std::move(saved);
            error.reset();
        }
    }
    friend bool operator==(const SavedText &, const SavedText &) = default;
};

/// The usage line of the Speech pane's cloud card: the figures when known, else a wait for a
/// signed-in user, else the sign-in hint.
std::string speechUsageLine(const std::optional<CloudUsage> &usage, bool signedIn);

/// The values of the Speech pane. They start at their keys' defaults until `load()` replaces
/// them; choices are written the moment they change, text fields only when committed. Main
/// thread only; owned by the pane.
class SpeechPaneModel final : public SettingsPaneModel {
public:
    struct Values {
        bool cloudMode = true;
        std::string mode = "cloud";
        std::string provider = "openai";
        SavedText apiKey;
        std::string engine = "whisperKit";
        std::string whisperModel = "openai_whisper-base";
        std::string whisperCppBinary;
        std::string whisperCppModel;
        bool streamingEnabled = false;
        std::string streamingProvider = "deepgram";
        SavedText deepgramKey;
        SavedText assemblyAIKey;
        friend bool operator==(const Values &, const Values &) = default;
    };

    SpeechPaneModel(SettingsStore &settings, SettingsWorker &worker);

    const Values &values() const { return m_values; }
    /// Reads every key of the pane in a fixed order on the worker; writes nothing back.
    void load();

    void setMode(std::string mode);
    /// Stores the service, then shows that service's stored key in place of any unsaved edit.
    void setProvider(std::string provider);
    void setEngine(std::string engine);
    void setStreamingEnabled(bool on);
    void setStreamingProvider(std::string provider);

    /// Edits change only what is shown.
    void editAPIKey(std::string text);
    void editDeepgramKey(std::string text);
    void editAssemblyAIKey(std::string text);
    void editWhisperModel(std::string text);
    void editWhisperCppBinary(std::string text);
    void editWhisperCppModel(std::string text);

    /// Writes the key field to the current service's keyring entry.
    void saveAPIKey();
    void saveDeepgramKey();
    void saveAssemblyAIKey();
    /// Write the field's text exactly as typed.
    void commitWhisperModel();
    void commitWhisperCppBinary();
    void commitWhisperCppModel();

    /// The keyring entry of the current service's key.
    static const SettingKey<std::string> &apiKeyFor(const std::string &provider);

private:
    void refreshAPIKey();
    void saveText(SavedText &field, const SettingKey<std::string> &key);
    void commitText(const SettingKey<std::string> &key, std::string text);

    Values m_values;
};

} // namespace sayvelo
