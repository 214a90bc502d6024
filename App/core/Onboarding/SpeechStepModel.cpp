/*
 * Backs the wizard's speech step with the stored transcription mode, provider, API key and Whisper
 * model. Loading reads the four values together and then announces them once, while each setter
 * passes its field, its setting key and the new value to the base class's `change()`. The API key
 * is the special case: each provider has its own, so the provider decides which one is read or
 * written.
 */
#include "Onboarding/SpeechStepModel.hpp"

#include <SettingsKit/SettingKeys.hpp>

namespace sayvelo {
namespace {

// Every provider other than "groq", an empty name included, uses the OpenAI key.
const SettingKey<std::string> &keyOf(const std::string &provider)
{
    return provider == "groq" ? SettingKeys::groqAPIKey() : SettingKeys::openAIAPIKey();
}

// Carries one reading of the store to the reply, so the fields are replaced together.
struct Stored {
    std::string mode;
    std::string provider;
    std::string apiKey;
    std::string whisperModel;
};

} // namespace

SpeechStepModel::SpeechStepModel(SettingsStore &settings, SettingsWorker &worker,
                                 std::function<void()> advance)
    : SettingsPaneModel(settings, worker), m_advance(std::move(advance))
{
}

std::string SpeechStepModel::subtitle() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return isCloud() ? "Cloud is fastest to set up — add an API key and dictate in 10 seconds."
                     : "Local runs entirely on this computer. No audio leaves your device.";
}

void SpeechStepModel::load()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    loadFromStore(
        [](SettingsStore &settings) {
            Stored stored;
            stored.mode = settings.get(SettingKeys::localTranscriptionMode());
            stored.provider = settings.get(SettingKeys::transcriptionProvider());
            // Must follow the provider's reading, which picks the key: with "groq" stored, the
            // Groq key is read.
            stored.apiKey = settings.get(keyOf(stored.provider));
            stored.whisperModel = settings.get(SettingKeys::whisperModel());
            return stored;
        },
        [this](Stored stored) {
            m_mode = std::move(stored.mode);
            m_provider = std::move(stored.provider);
            m_apiKeyDraft = std::move(stored.apiKey);
            m_whisperModel = std::move(stored.whisperModel);
            notifyChanged();
        });
}

void SpeechStepModel::setMode(std::string mode)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_mode, SettingKeys::localTranscriptionMode(), std::move(mode));
}

void SpeechStepModel::setProvider(std::string provider)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Passed as a copy, not moved, because the reading below still needs the name.
    change(m_provider, SettingKeys::transcriptionProvider(), provider);
    // Replaces the draft with the new provider's stored key, since the old draft belongs to the
    // former provider. The lambda holds its own copy of the name, so a later change of
    // `m_provider` does not alter which key it reads.
    loadFromStore([provider](SettingsStore &settings) { return settings.get(keyOf(provider)); },
                  [this](std::string key) {
                      m_apiKeyDraft = std::move(key);
                      notifyChanged();
                  });
}

void SpeechStepModel::setAPIKeyDraft(std::string text)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Setting the same text again causes no write.
    if (text == m_apiKeyDraft) {
        return;
    }
    // The key belongs to the provider selected now, whatever is selected when the write runs.
    change(m_apiKeyDraft, keyOf(m_provider), std::move(text));
}

void SpeechStepModel::setWhisperModel(std::string model)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_whisperModel, SettingKeys::whisperModel(), std::move(model));
}

// Stores nothing itself: it only calls the step's `advance` callback, and does nothing when that
// is empty.
void SpeechStepModel::setUpLater()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_advance) {
        m_advance();
    }
}

} // namespace sayvelo
