// The application's settings: every stored name, value type, place and default.
#pragma once

#include "SettingsKit/SettingKey.hpp"

#include <cstdint>
#include <string>
#include <vector>

/// The catalogue of settings. Every reader and writer names a setting through one of these
/// constants; no stored name is spelled anywhere else. Each returns the same key object for the
/// whole process.
namespace sayvelo::SettingKeys {

const SettingKey<std::string> &openAIAPIKey();
const SettingKey<std::string> &groqAPIKey();
const SettingKey<std::string> &deepgramAPIKey();
const SettingKey<std::string> &assemblyAIAPIKey();
const SettingKey<std::string> &transcriptionProvider();
const SettingKey<std::string> &transcriptionModel();
const SettingKey<std::string> &localTranscriptionMode();
const SettingKey<std::string> &localTranscriptionEngine();
const SettingKey<std::string> &whisperModel();
const SettingKey<std::string> &whisperCppBinaryPath();
const SettingKey<std::string> &whisperCppModelPath();
const SettingKey<std::string> &dictationHotkey();
const SettingKey<std::string> &activationMode();
const SettingKey<std::string> &themePreference();
const SettingKey<std::string> &reasoningProvider();
const SettingKey<std::string> &reasoningModel();
const SettingKey<std::string> &anthropicAPIKey();
const SettingKey<std::string> &geminiAPIKey();
const SettingKey<std::string> &localLLMEndpoint();
const SettingKey<std::string> &localLLMAPIKey();
const SettingKey<std::string> &streamingProvider();
const SettingKey<std::string> &cloudDeviceID();
const SettingKey<std::string> &cloudDeviceAPIKey();
const SettingKey<std::vector<std::string>> &customDictionary();
const SettingKey<bool> &autoHideOverlay();
const SettingKey<bool> &launchAtLogin();
const SettingKey<bool> &onboardingCompleted();
const SettingKey<bool> &showTranscriptionPreview();
const SettingKey<bool> &postProcessingEnabled();
const SettingKey<bool> &streamingEnabled();
const SettingKey<bool> &audioCuesEnabled();
const SettingKey<bool> &pauseMediaOnDictation();
const SettingKey<bool> &autoPasteEnabled();
const SettingKey<bool> &keepTranscriptionInClipboard();
const SettingKey<bool> &telemetryEnabled();
const SettingKey<bool> &debugLoggingEnabled();
const SettingKey<bool> &cloudMode();
const SettingKey<std::int64_t> &audioRetentionDays();

} // namespace sayvelo::SettingKeys
