// The speech step: Cloud with a provider and its key, or Local with a model name.
#pragma once

#include "Settings/SettingsPaneModel.hpp"

#include <Core/Assert.hpp>

#include <functional>
#include <string>

namespace sayvelo {

/// The four shown values, loaded from the settings each time the step shows. Every change is
/// written at once on the settings worker, in the order made; a key goes to the provider that
/// was selected when the text changed. "Set up later" moves on and leaves the stored keys as
/// they are. Main thread only; owned by the step's widget.
class SpeechStepModel final : public SettingsPaneModel {
public:
    /// `advance` moves the wizard on ("Set up later").
    SpeechStepModel(SettingsStore &settings, SettingsWorker &worker, std::function<void()> advance);

    const std::string &mode() const { return m_mode; }
    const std::string &provider() const { return m_provider; }
    const std::string &apiKeyDraft() const { return m_apiKeyDraft; }
    const std::string &whisperModel() const { return m_whisperModel; }
    bool isCloud() const { return m_mode == "cloud"; }
    std::string subtitle() const;

    /// Reads mode, provider, that provider's key and the model.
    void load();
    void setMode(std::string mode);
    /// Stores the provider, then shows its stored key.
    void setProvider(std::string provider);
    void setAPIKeyDraft(std::string text);
    void setWhisperModel(std::string model);
    void setUpLater();

private:
    std::function<void()> m_advance;
    std::string m_mode = "cloud";
    std::string m_provider = "openai";
    std::string m_apiKeyDraft;
    std::string m_whisperModel = "openai_whisper-base";
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
