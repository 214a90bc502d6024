// The Speech pane's loads and writes.
#include "Settings/SpeechPaneModel.hpp"

#include <SettingsKit/SettingKeys.hpp>

#include <cmath>
#include <cstdio>
#include <exception>

namespace sayvelo {

// Keeps the Speech pane's values in step with the settings store and words the cloud usage line.
// load() fills m_values from a read on the worker; after that, setters store a choice at once,
// edit methods touch only m_values, and save or commit methods write the text. Keys go through
// SavedText, which tracks unsaved text and the last error, while the whisper fields are plain
// strings. The transcription key field is shared by the providers, so changing the provider also
// reads its key again.
std::string speechUsageLine(const std::optional<CloudUsage> &usage, bool signedIn)
{
    if (usage) {
        char line[128];
        // Truncation drops the fraction, so 59.9 seconds shows as "59s". Two numbers of up to 20
        // characters and about 41 bytes of fixed text stay well inside the 128-byte buffer.
        std::snprintf(line, sizeof line, "%llds transcribed this month \u00b7 %lld credits left",
                      static_cast<long long>(std::trunc(usage->monthToDate.audioSeconds)),
                      static_cast<long long>(usage->creditBalance));
        return line;
    }
    return signedIn ? "Loading usage\u2026" : "Sign in with Google to see your usage.";
}

SpeechPaneModel::SpeechPaneModel(SettingsStore &settings, SettingsWorker &worker)
    : SettingsPaneModel(settings, worker)
{
}

const SettingKey<std::string> &SpeechPaneModel::apiKeyFor(const std::string &provider)
{
    // Any provider other than "groq", an empty one included, uses the OpenAI entry.
    return provider == "groq" ? SettingKeys::groqAPIKey() : SettingKeys::openAIAPIKey();
}

void SpeechPaneModel::load()
{
    // The reader captures nothing and fills its own Values, so the worker never touches m_values,
    // which belongs to the main thread.
    loadFromStore(
        [](const SettingsStore &settings) {
            Values values;
            values.cloudMode = settings.get(SettingKeys::cloudMode());
            values.mode = settings.get(SettingKeys::localTranscriptionMode());
            values.provider = settings.get(SettingKeys::transcriptionProvider());
            // Needs values.provider from the line above, since the provider decides which entry is
            // read.
            values.apiKey.text = settings.get(apiKeyFor(values.provider));
            // Equal text and committed make isDirty() false for a freshly loaded key.
            values.apiKey.committed = values.apiKey.text;
            values.engine = settings.get(SettingKeys::localTranscriptionEngine());
            values.whisperModel = settings.get(SettingKeys::whisperModel());
            values.whisperCppBinary = settings.get(SettingKeys::whisperCppBinaryPath());
            values.whisperCppModel = settings.get(SettingKeys::whisperCppModelPath());
            values.streamingEnabled = settings.get(SettingKeys::streamingEnabled());
            values.streamingProvider = settings.get(SettingKeys::streamingProvider());
            values.deepgramKey.text = settings.get(SettingKeys::deepgramAPIKey());
            values.deepgramKey.committed = values.deepgramKey.text;
            values.assemblyAIKey.text = settings.get(SettingKeys::assemblyAIAPIKey());
            values.assemblyAIKey.committed = values.assemblyAIKey.text;
            return values;
        },
        [this](Values values) {
            // The whole set is replaced at once, so edits not yet saved and old save errors give
            // way to what was stored.
            m_values = std::move(values);
            notifyChanged();
        });
}

void SpeechPaneModel::setMode(std::string mode)
{
    change(m_values.mode, SettingKeys::localTranscriptionMode(), std::move(mode));
}

void SpeechPaneModel::setProvider(std::string provider)
{
    // Has to come first: refreshAPIKey() takes the provider from m_values.
    change(m_values.provider, SettingKeys::transcriptionProvider(), std::move(provider));
    // Queued behind the write, so the key shown is the one of the service just stored.
    refreshAPIKey();
}

void SpeechPaneModel::refreshAPIKey()
{
    // Copied so that the worker does not read m_values and the reply can tell whether it is still
    // wanted. If "groq" and then "openai" are chosen quickly, the reply for "groq" finds "openai"
    // in m_values and leaves the field alone; the second reply fills it.
    const std::string provider = m_values.provider;
    loadFromStore(
        [provider](const SettingsStore &settings) { return settings.get(apiKeyFor(provider)); },
        [this, provider](std::string key) {
            if (m_values.provider != provider) {
                return; // a later choice of service has its own read queued
            }
            m_values.apiKey = SavedText{key, key, std::nullopt};
            notifyChanged();
        });
}

void SpeechPaneModel::setEngine(std::string engine)
{
    change(m_values.engine, SettingKeys::localTranscriptionEngine(), std::move(engine));
}

void SpeechPaneModel::setStreamingEnabled(bool on)
{
    change(m_values.streamingEnabled, SettingKeys::streamingEnabled(), on);
}

void SpeechPaneModel::setStreamingProvider(std::string provider)
{
    change(m_values.streamingProvider, SettingKeys::streamingProvider(), std::move(provider));
}

// committed stays as it was, so isDirty() turns true as soon as the text differs from it.
void SpeechPaneModel::editAPIKey(std::string text) { m_values.apiKey.text = std::move(text); }
void SpeechPaneModel::editDeepgramKey(std::string text)
{
    m_values.deepgramKey.text = std::move(text);
}
void SpeechPaneModel::editAssemblyAIKey(std::string text)
{
    m_values.assemblyAIKey.text = std::move(text);
}
void SpeechPaneModel::editWhisperModel(std::string text)
{
    m_values.whisperModel = std::move(text);
}
void SpeechPaneModel::editWhisperCppBinary(std::string text)
{
    m_values.whisperCppBinary = std::move(text);
}
void SpeechPaneModel::editWhisperCppModel(std::string text)
{
    m_values.whisperCppModel = std::move(text);
}

void SpeechPaneModel::saveAPIKey() { saveText(m_values.apiKey, apiKeyFor(m_values.provider)); }
void SpeechPaneModel::saveDeepgramKey()
{
    saveText(m_values.deepgramKey, SettingKeys::deepgramAPIKey());
}
void SpeechPaneModel::saveAssemblyAIKey()
{
    saveText(m_values.assemblyAIKey, SettingKeys::assemblyAIAPIKey());
}

// The reply keeps a reference to `field`, so it must be a member of m_values and not a temporary.
// It commits the text that was sent, not the text now in the field: if "abc" is being saved while
// the user types "abcd", committed becomes "abc" and the field still reads as unsaved.
void SpeechPaneModel::saveText(SavedText &field, const SettingKey<std::string> &key)
{
    saveReporting(key, field.text, [this, &field](std::string saved, std::optional<std::string> error) {
        field.applySave(std::move(saved), std::move(error));
        notifyChanged();
    });
}

void SpeechPaneModel::commitWhisperModel() { commitText(SettingKeys::whisperModel(), m_values.whisperModel); }
void SpeechPaneModel::commitWhisperCppBinary()
{
    commitText(SettingKeys::whisperCppBinaryPath(), m_values.whisperCppBinary);
}
void SpeechPaneModel::commitWhisperCppModel()
{
    commitText(SettingKeys::whisperCppModelPath(), m_values.whisperCppModel);
}

// No reply handler is passed, so unlike saveText() the outcome leaves no trace in m_values.
void SpeechPaneModel::commitText(const SettingKey<std::string> &key, std::string text)
{
    persist(m_settings, m_worker, key, std::move(text));
}

} // namespace sayvelo
