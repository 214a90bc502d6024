// The on-device engine over a kept-warm whisper-server.
#include "TranscriptionKit/WhisperKitBackend.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"
#include "UnicodeText.hpp"
#include "WhisperServerEngine.hpp"

#include <AudioKit/AudioError.hpp>
#include <AudioKit/WAVEncoder.hpp>

#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>

namespace sayvelo {
namespace {

constexpr std::string_view kEngine = "whisper.cpp";

TranscriptionError initializationFailed(const std::string &description)
{
    return TranscriptionError::networkError(std::string(kEngine) +
                                            " initialization failed: " + description);
}

TranscriptionError engineFailed(const std::string &description)
{
    return TranscriptionError::networkError(std::string(kEngine) + ": " + description);
}

// whisper.cpp names the detected language in full ("english") where whisper-cli and every
// other engine give its ISO 639 code ("en").
std::optional<std::string> languageCode(std::string_view name)
{
    static const std::map<std::string_view, std::string_view> kCodes = {
        {"afrikaans", "af"},  {"albanian", "sq"},   {"amharic", "am"},     {"arabic", "ar"},
        {"armenian", "hy"},   {"assamese", "as"},   {"azerbaijani", "az"}, {"bashkir", "ba"},
        {"basque", "eu"},     {"belarusian", "be"}, {"bengali", "bn"},     {"bosnian", "bs"},
        {"breton", "br"},     {"bulgarian", "bg"},  {"cantonese", "yue"},  {"catalan", "ca"},
        {"chinese", "zh"},    {"croatian", "hr"},   {"czech", "cs"},       {"danish", "da"},
        {"dutch", "nl"},      {"english", "en"},    {"estonian", "et"},    {"faroese", "fo"},
        {"finnish", "fi"},    {"french", "fr"},     {"galician", "gl"},    {"georgian", "ka"},
        {"german", "de"},     {"greek", "el"},      {"gujarati", "gu"},    {"haitian creole", "ht"},
        {"hausa", "ha"},      {"hawaiian", "haw"},  {"hebrew", "he"},      {"hindi", "hi"},
        {"hungarian", "hu"},  {"icelandic", "is"},  {"indonesian", "id"},  {"italian", "it"},
        {"japanese", "ja"},   {"javanese", "jw"},   {"kannada", "kn"},     {"kazakh", "kk"},
        {"khmer", "km"},      {"korean", "ko"},     {"lao", "lo"},         {"latin", "la"},
        {"latvian", "lv"},    {"lingala", "ln"},    {"lithuanian", "lt"},  {"luxembourgish", "lb"},
        {"macedonian", "mk"}, {"malagasy", "mg"},   {"malay", "ms"},       {"malayalam", "ml"},
        {"maltese", "mt"},    {"maori", "mi"},      {"marathi", "mr"},     {"mongolian", "mn"},
        {"myanmar", "my"},    {"nepali", "ne"},     {"norwegian", "no"},   {"nynorsk", "nn"},
        {"occitan", "oc"},    {"pashto", "ps"},     {"persian", "fa"},     {"polish", "pl"},
        {"portuguese", "pt"}, {"punjabi", "pa"},    {"romanian", "ro"},    {"russian", "ru"},
        {"sanskrit", "sa"},   {"serbian", "sr"},    {"shona", "sn"},       {"sindhi", "sd"},
        {"sinhala", "si"},    {"slovak", "sk"},     {"slovenian", "sl"},   {"somali", "so"},
        {"spanish", "es"},    {"sundanese", "su"},  {"swahili", "sw"},     {"swedish", "sv"},
        {"tagalog", "tl"},    {"tajik", "tg"},      {"tamil", "ta"},       {"tatar", "tt"},
        {"telugu", "te"},     {"thai", "th"},       {"tibetan", "bo"},     {"turkish", "tr"},
        {"turkmen", "tk"},    {"ukrainian", "uk"},  {"urdu", "ur"},        {"uzbek", "uz"},
        {"vietnamese", "vi"}, {"welsh", "cy"},      {"yiddish", "yi"},     {"yoruba", "yo"},
    };
    const auto found = kCodes.find(name);
    if (found == kCodes.end()) {
        return std::nullopt;
    }
    return std::string(found->second);
}

} // namespace

WhisperKitBackend::WhisperKitBackend(std::string modelName,
                                     std::optional<std::filesystem::path> modelFolder,
                                     std::shared_ptr<ModelDownloader> models,
                                     ServerSettings settings)
    : m_log(Log::make("WhisperKitBackend")), m_modelName(std::move(modelName)),
      m_modelFolder(std::move(modelFolder)), m_models(std::move(models)),
      m_settings(std::move(settings))
{
    SAYVELO_ASSERT(m_models && "the on-device engine needs the model store");
}

WhisperKitBackend::WhisperKitBackend(std::string modelName,
                                     std::optional<std::filesystem::path> modelFolder,
                                     std::shared_ptr<ModelDownloader> models)
    : WhisperKitBackend(std::move(modelName), std::move(modelFolder), std::move(models),
                        ServerSettings{})
{
}

WhisperKitBackend::~WhisperKitBackend() = default;

std::string WhisperKitBackend::name() const
{
    return "whisperKit";
}

bool WhisperKitBackend::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded != nullptr;
}

void WhisperKitBackend::prepare()
{
    (void)ensureLoaded();
}

std::filesystem::path WhisperKitBackend::locateModel()
{
    const auto fileName = ModelDownloader::modelFileName(m_modelName);
    if (!fileName) {
        throw initializationFailed("unknown model variant \"" + m_modelName + "\"");
    }
    if (m_modelFolder) {
        return *m_modelFolder / *fileName;
    }
    const auto stored = m_models->modelFile(m_modelName);
    if (!stored) {
        throw initializationFailed("no documents folder to keep models in");
    }
    if (!m_models->isInstalled(m_modelName)) {
        m_log->info("model.fetch variant={}", m_modelName);
        auto download = m_models->downloadProgress(m_modelName);
        while (download->next()) {
        }
        if (!m_models->isInstalled(m_modelName)) {
            throw initializationFailed("the model " + *fileName + " could not be downloaded: " +
                                       download->failure().value_or("unknown reason"));
        }
    }
    return *stored;
}

std::shared_ptr<WhisperServerEngine> WhisperKitBackend::ensureLoaded()
{
    std::lock_guard loadLock(m_loadMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_loaded) {
            return m_loaded;
        }
    }
    const auto server = findWhisperServer(m_settings.whisperCliPath);
    if (!server) {
        throw initializationFailed(
            "whisper-server was not found on PATH or beside whisper-cli; install whisper.cpp "
            "(its whisper-server program) to transcribe on this computer");
    }
    const auto model = locateModel();
    std::shared_ptr<WhisperServerEngine> engine;
    try {
        engine = WhisperServerEngine::start(
            *server, model, {m_settings.startTimeout, m_settings.keepAliveInterval});
    } catch (const std::exception &error) {
        m_log->warn("engine.start-failed reason={}", error.what());
        throw initializationFailed(error.what());
    }
    m_log->info("engine.started variant={}", m_modelName);
    std::lock_guard lock(m_mutex);
    m_loaded = engine;
    return engine;
}

void WhisperKitBackend::dropEngine(const std::shared_ptr<WhisperServerEngine> &engine)
{
    std::lock_guard lock(m_mutex);
    if (m_loaded == engine) {
        m_loaded.reset();
    }
}

TranscriptionResult WhisperKitBackend::transcribe(const PCMBuffer &audio,
                                                  const TranscriptionOptions &, std::stop_token)
{
    if (audio.sampleCount() < 1) {
        throw TranscriptionError::emptyAudio();
    }
    const auto engine = ensureLoaded();
    std::string wav;
    try {
        wav = WAVEncoder::encode(audio);
    } catch (const AudioError &error) {
        throw engineFailed(error.userMessage());
    }
    std::string answer;
    try {
        answer = engine->infer(wav);
    } catch (const WhisperServerEngine::ConnectionLost &error) {
        // A server that died or hangs is stopped here and started afresh by the next call.
        m_log->warn("engine.lost reason={}", error.what());
        dropEngine(engine);
        throw engineFailed(error.what());
    } catch (const std::exception &error) {
        throw engineFailed(error.what());
    }
    return parseInferenceResponse(answer);
}

TranscriptionResult WhisperKitBackend::parseInferenceResponse(std::string_view body)
{
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception &error) {
        throw TranscriptionError::decodingError(error.what());
    }
    if (!json.is_object()) {
        throw TranscriptionError::decodingError(std::string(kEngine) + " returned no result");
    }
    try {
        std::string text;
        if (const auto segments = json.find("segments");
            segments != json.end() && segments->is_array()) {
            for (const auto &segment : *segments) {
                text += segment.at("text").get<std::string>();
            }
        } else if (const auto whole = json.find("text"); whole != json.end()) {
            text = whole->get<std::string>();
        } else {
            throw TranscriptionError::decodingError(std::string(kEngine) + " returned no result");
        }
        TranscriptionResult result{std::string(trimmedWhitespace(text)), std::nullopt,
                                   std::nullopt};
        // The code comes only with language probabilities; the full name always does.
        if (const auto code = json.find("detected_language");
            code != json.end() && code->is_string()) {
            result.language = code->get<std::string>();
        } else if (const auto name = json.find("language");
                   name != json.end() && name->is_string()) {
            result.language =
                languageCode(name->get<std::string>()).value_or(name->get<std::string>());
        }
        if (const auto duration = json.find("duration");
            duration != json.end() && duration->is_number()) {
            result.duration = duration->get<double>();
        }
        return result;
    } catch (const nlohmann::json::exception &error) {
        throw TranscriptionError::decodingError(error.what());
    }
}

} // namespace sayvelo
