// The LLMs pane: the chat provider, its model and key, the local server and clean-up.
#pragma once

#include "Settings/SettingsPaneModel.hpp"
#include "Settings/SpeechPaneModel.hpp"

#include <Core/Assert.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// One chat provider the pane offers: its stored tag, label, default model, hint under the
/// Model field and the title of its credential row.
struct LLMProvider {
    const char *tag;
    const char *label;
    const char *defaultModel;
    const char *modelHint;
    const char *credentialTitle;
};

/// The providers in the order the picker offers them.
const std::vector<LLMProvider> &llmProviders();
/// The provider of `tag`; none for a tag outside the catalogue.
const LLMProvider *llmProvider(const std::string &tag);
/// The provider's default model; "gpt-4.1-mini" for an unknown tag.
std::string llmDefaultModel(const std::string &tag);

/// The plan badge of the cloud card: its text and whether it shows the positive tone.
struct PlanBadge {
    std::string label;
    bool positive = false;
    friend bool operator==(const PlanBadge &, const PlanBadge &) = default;
};
PlanBadge llmPlanBadge(const std::optional<CloudUsage> &usage, bool signedIn);
/// The usage line of the LLMs pane's cloud card.
std::string llmUsageLine(const std::optional<CloudUsage> &usage, bool signedIn);

/// A warning for a local server address that sends the key and the text unencrypted: plain
/// http to a host other than this machine. None for https, this machine or an address that is
/// not http at all.
std::optional<std::string> llmEndpointWarning(const std::string &endpoint);

/// The values of the LLMs pane. They start at their keys' defaults until `load()` replaces
/// them; the provider and the clean-up switch are written as they change, the model on
/// commit, keys and the endpoint on save. Main thread only; owned by the pane.
class LLMsPaneModel final : public SettingsPaneModel {
public:
    struct Values {
        bool cloudMode = true;
        bool postProcessing = false;
        std::string provider = "openai";
        std::string model = "gpt-4.1-mini";
        SavedText openaiKey;
        SavedText anthropicKey;
        SavedText geminiKey;
        SavedText groqKey;
        SavedText localEndpoint{"http://127.0.0.1:8080/v1/chat/completions",
                                "http://127.0.0.1:8080/v1/chat/completions", std::nullopt};
        friend bool operator==(const Values &, const Values &) = default;
    };

    LLMsPaneModel(SettingsStore &settings, SettingsWorker &worker);

    const Values &values() const { return m_values; }
    void load();

    /// Shows and stores the provider together with its default model, replacing the model.
    void setProvider(std::string provider);
    void setPostProcessing(bool on);
    void editModel(std::string model);
    void commitModel();

    /// The credential of the current provider: a key, the local endpoint, or none for a
    /// provider outside the catalogue.
    const SavedText *credential() const;
    void editCredential(std::string text);
    void saveCredential();

private:
    SavedText *credentialField(const std::string &provider);
    static const SettingKey<std::string> *credentialKey(const std::string &provider);

    Values m_values;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
