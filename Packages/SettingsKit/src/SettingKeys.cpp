// The settings catalogue; function-local statics so no key is built before it is first used.
#include "SettingsKit/SettingKeys.hpp"

namespace sayvelo::SettingKeys {

// The key is built on the first call, once even if threads race for it, and the reference stays
// valid until the program ends. The functions below work the same way.
const SettingKey<std::string> &openAIAPIKey()
{
    // Keychain makes SettingsStore::backendFor choose the keyring. There the name serves as the
    // "account" attribute, so a secret stored under an old name is not found after a rename.
    static const SettingKey<std::string> key("openai.apiKey", SettingStorage::Keychain, "");
    return key;
}

const SettingKey<std::string> &groqAPIKey()
{
    static const SettingKey<std::string> key("groq.apiKey", SettingStorage::Keychain, "");
    return key;
}

const SettingKey<std::string> &deepgramAPIKey()
{
    static const SettingKey<std::string> key("deepgram.apiKey", SettingStorage::Keychain, "");
    return key;
}

const SettingKey<std::string> &assemblyAIAPIKey()
{
    static const SettingKey<std::string> key("assemblyai.apiKey", SettingStorage::Keychain, "");
    return key;
}

const SettingKey<std::string> &transcriptionProvider()
{
    // UserDefaults sends the value to the settings file. The dot does not nest anything:
    // "transcription.provider" is a single member name at the top level of the file.
    static const SettingKey<std::string> key("transcription.provider", SettingStorage::UserDefaults,
                                             "openai");
    return key;
}

const SettingKey<std::string> &transcriptionModel()
{
    static const SettingKey<std::string> key("transcription.model", SettingStorage::UserDefaults,
                                             "whisper-1");
    return key;
}

const SettingKey<std::string> &localTranscriptionMode()
{
    // The stored name has no "local" in it, unlike the function, and the default is "cloud". Look
    // for "transcription.mode" in a settings file.
    static const SettingKey<std::string> key("transcription.mode", SettingStorage::UserDefaults,
                                             "cloud");
    return key;
}

const SettingKey<std::string> &localTranscriptionEngine()
{
    static const SettingKey<std::string> key("transcription.localEngine",
                                             SettingStorage::UserDefaults, "whisperKit");
    return key;
}

const SettingKey<std::string> &whisperModel()
{
    // Separate from "transcription.model" above: each has its own entry and default, and changing
    // one leaves the other alone.
    static const SettingKey<std::string> key("transcription.whisperModel",
                                             SettingStorage::UserDefaults, "openai_whisper-base");
    return key;
}

const SettingKey<std::string> &whisperCppBinaryPath()
{
    static const SettingKey<std::string> key("transcription.whisperCpp.binary",
                                             SettingStorage::UserDefaults, "");
    return key;
}

const SettingKey<std::string> &whisperCppModelPath()
{
    // A third model setting, next to "transcription.model" and "transcription.whisperModel"; take
    // care which of them a change is meant for.
    static const SettingKey<std::string> key("transcription.whisperCpp.model",
                                             SettingStorage::UserDefaults, "");
    return key;
}

const SettingKey<std::string> &dictationHotkey()
{
    // A plain string: this declaration does not limit it to known key names, so code that reads it
    // must cope with other text.
    static const SettingKey<std::string> key("hotkey.dictation", SettingStorage::UserDefaults,
                                             "RightOption");
    return key;
}

const SettingKey<std::string> &activationMode()
{
    // Also free text as far as the catalogue goes, not an enumeration.
    static const SettingKey<std::string> key("hotkey.activationMode", SettingStorage::UserDefaults,
                                             "push");
    return key;
}

const SettingKey<std::string> &themePreference()
{
    static const SettingKey<std::string> key("ui.theme", SettingStorage::UserDefaults, "system");
    return key;
}

const SettingKey<std::string> &reasoningProvider()
{
    // Starts with the same value as "transcription.provider" but is stored on its own, so the two
    // can differ.
    static const SettingKey<std::string> key("reasoning.provider", SettingStorage::UserDefaults,
                                             "openai");
    return key;
}

const SettingKey<std::string> &reasoningModel()
{
    // Nothing here ties the model to the provider: storing another provider leaves the stored
    // model as it was.
    static const SettingKey<std::string> key("reasoning.model", SettingStorage::UserDefaults,
                                             "gpt-4.1-mini");
    return key;
}

const SettingKey<std::string> &anthropicAPIKey()
{
    static const SettingKey<std::string> key("anthropic.apiKey", SettingStorage::Keychain, "");
    return key;
}

const SettingKey<std::string> &geminiAPIKey()
{
    static const SettingKey<std::string> key("gemini.apiKey", SettingStorage::Keychain, "");
    return key;
}

const SettingKey<std::string> &localLLMEndpoint()
{
    // The default is a complete request URL on the local machine, path included, not just a host
    // and port.
    static const SettingKey<std::string> key("reasoning.local.endpoint",
                                             SettingStorage::UserDefaults,
                                             "http://127.0.0.1:8080/v1/chat/completions");
    return key;
}

const SettingKey<std::string> &localLLMAPIKey()
{
    // Shares the "reasoning.local" prefix with the endpoint but not its storage: the endpoint is
    // in the settings file, this secret in the keyring.
    static const SettingKey<std::string> key("reasoning.local.apiKey", SettingStorage::Keychain,
                                             "");
    return key;
}

const SettingKey<std::string> &streamingProvider()
{
    // Independent of "transcription.provider", which defaults to "openai" while this one defaults
    // to "deepgram".
    static const SettingKey<std::string> key("transcription.streamingProvider",
                                             SettingStorage::UserDefaults, "deepgram");
    return key;
}

const SettingKey<std::string> &cloudDeviceID()
{
    static const SettingKey<std::string> key("cloud.deviceID", SettingStorage::UserDefaults, "");
    return key;
}

const SettingKey<std::string> &cloudDeviceAPIKey()
{
    // The device ID above is kept in the settings file and this key in the keyring. Storing the
    // pair takes two separate writes, so one can succeed while the other fails.
    static const SettingKey<std::string> key("cloud.deviceAPIKey", SettingStorage::Keychain, "");
    return key;
}

const SettingKey<std::vector<std::string>> &customDictionary()
{
    // The whole list sits under one name, so adding or removing a single word means storing the
    // full list again.
    static const SettingKey<std::vector<std::string>> key("transcription.customDictionary",
                                                          SettingStorage::UserDefaults, {});
    return key;
}

const SettingKey<bool> &autoHideOverlay()
{
    // A caller gets the default when the stored value cannot be read, so true also applies after a
    // failed read.
    static const SettingKey<bool> key("ui.autoHideOverlay", SettingStorage::UserDefaults, true);
    return key;
}

const SettingKey<bool> &launchAtLogin()
{
    static const SettingKey<bool> key("ui.launchAtLogin", SettingStorage::UserDefaults, false);
    return key;
}

const SettingKey<bool> &onboardingCompleted()
{
    // With the settings file deleted or unreadable this reads as false again, as on a first start.
    static const SettingKey<bool> key("onboarding.completed", SettingStorage::UserDefaults, false);
    return key;
}

const SettingKey<bool> &showTranscriptionPreview()
{
    static const SettingKey<bool> key("ui.showTranscriptionPreview", SettingStorage::UserDefaults,
                                      true);
    return key;
}

const SettingKey<bool> &postProcessingEnabled()
{
    // Off by default, although "reasoning.provider" and "reasoning.model" have defaults of their
    // own; a provider being set does not mean that this is on.
    static const SettingKey<bool> key("reasoning.postProcessingEnabled",
                                      SettingStorage::UserDefaults, false);
    return key;
}

const SettingKey<bool> &streamingEnabled()
{
    // "transcription.streamingProvider" has a default even while this is off, so a provider name
    // is there once it is turned on.
    static const SettingKey<bool> key("transcription.streamingEnabled",
                                      SettingStorage::UserDefaults, false);
    return key;
}

const SettingKey<bool> &audioCuesEnabled()
{
    static const SettingKey<bool> key("ui.audioCuesEnabled", SettingStorage::UserDefaults, true);
    return key;
}

const SettingKey<bool> &pauseMediaOnDictation()
{
    static const SettingKey<bool> key("ui.pauseMediaOnDictation", SettingStorage::UserDefaults,
                                      false);
    return key;
}

const SettingKey<bool> &autoPasteEnabled()
{
    static const SettingKey<bool> key("ui.autoPasteEnabled", SettingStorage::UserDefaults, true);
    return key;
}

const SettingKey<bool> &keepTranscriptionInClipboard()
{
    // Stored apart from "ui.autoPasteEnabled"; both default to true and either can be turned off
    // alone.
    static const SettingKey<bool> key("ui.keepTranscriptionInClipboard",
                                      SettingStorage::UserDefaults, true);
    return key;
}

const SettingKey<bool> &telemetryEnabled()
{
    // Because the default is false, a failed read cannot turn telemetry on.
    static const SettingKey<bool> key("privacy.telemetryEnabled", SettingStorage::UserDefaults,
                                      false);
    return key;
}

const SettingKey<bool> &debugLoggingEnabled()
{
    static const SettingKey<bool> key("system.debugLoggingEnabled", SettingStorage::UserDefaults,
                                      false);
    return key;
}

const SettingKey<bool> &cloudMode()
{
    // Stored as "cloud.enabled", not under the function's name. It is a separate flag from
    // "transcription.mode", whose default is the text "cloud".
    static const SettingKey<bool> key("cloud.enabled", SettingStorage::UserDefaults, true);
    return key;
}

const SettingKey<std::int64_t> &audioRetentionDays()
{
    // The number counts days. The type admits zero and negative values and no range is given here,
    // so code that uses it has to handle them.
    static const SettingKey<std::int64_t> key("privacy.audioRetentionDays",
                                              SettingStorage::UserDefaults, 30);
    return key;
}
} // namespace sayvelo::SettingKeys
