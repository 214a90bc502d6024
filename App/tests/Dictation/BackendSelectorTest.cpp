// Which engine and chat client the settings choose, and exactly which settings each choice reads.
#include "DictationFakes.hpp"

#include "Cloud/BackendSelector.hpp"
#include "Cloud/ProductCloud.hpp"
#include "Deployment/DeploymentSettings.hpp"

#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

using Kind = TranscriptionEngineChoice::Kind;
using Names = std::vector<std::string>;

// Checks which transcription engine, streaming engine and chat client the stored settings lead to,
// and which settings are read on the way. Each case builds a Selection, stores its values through
// apply, which empties the read log, asks the selector for a choice and compares both the choice
// and the logged names. The log is shared by the two backends under the settings store, so it
// shows plain settings and keyring secrets in one sequence. Reads belong to the contract here: a
// secret that the choice does not need must not be fetched.
constexpr const char *kCloud = "https://cloud.example";

/// Settings over logging backends, the product cloud over them, and the selector.
struct Selection {
    // Without an argument the selector gets the default provider addresses, which the engine and
    // chat tables expect to be the real services.
    explicit Selection(ProviderAddresses addresses = {})
        : settings(std::make_unique<test::LoggingBackend<DefaultsStore>>(reads),
                   std::make_unique<test::LoggingBackend<KeychainStore>>(reads)),
          cloud(settings, kCloud), selector(settings, cloud, std::move(addresses))
    {
    }
    /// Stores text and Boolean settings by name, then forgets the reads that took.
    void apply(const std::map<std::string, std::string> &values)
    {
        // Values are added to what is already stored, so a test can call this again to change one
        // setting and keep the keys from before. cloud.enabled is the one Boolean; a value other
        // than "true" turns it off.
        for (const auto &[name, value] : values) {
            if (name == "cloud.enabled") {
                settings.set(SettingKeys::cloudMode(), value == "true");
            } else {
                settings.set(keyNamed(name), value);
            }
        }
        reads.clear();
    }
    // Finds the typed key for a name, so that the tables can be written with plain texts. The
    // returned reference is to the key object itself, not to the local list, which is gone after
    // the return.
    static const SettingKey<std::string> &keyNamed(const std::string &name)
    {
        // A new text setting used in a table has to be added here as well, or apply throws.
        const std::vector<std::reference_wrapper<const SettingKey<std::string>>> keys = {
            SettingKeys::cloudDeviceAPIKey(),     SettingKeys::localTranscriptionMode(),
            SettingKeys::localTranscriptionEngine(), SettingKeys::whisperModel(),
            SettingKeys::whisperCppBinaryPath(),  SettingKeys::whisperCppModelPath(),
            SettingKeys::transcriptionProvider(), SettingKeys::openAIAPIKey(),
            SettingKeys::groqAPIKey(),            SettingKeys::streamingProvider(),
            SettingKeys::deepgramAPIKey(),        SettingKeys::assemblyAIAPIKey(),
            SettingKeys::reasoningProvider(),     SettingKeys::anthropicAPIKey(),
            SettingKeys::geminiAPIKey(),          SettingKeys::localLLMEndpoint(),
            SettingKeys::localLLMAPIKey()};
        for (const auto &key : keys) {
            if (key.get().name == name) {
                return key.get();
            }
        }
        // A misspelled name stops the test here instead of silently leaving the setting at its
        // default.
        throw std::invalid_argument("no text setting " + name);
    }

    // Members are built in this order, whatever the initializer list says. The log must come first
    // because both backends are given it, then the store that the cloud takes, then the selector
    // that takes both. Destruction runs the other way round, so keep the order when adding
    // members.
    test::ReadLog reads;
    SettingsStore settings;
    SettingsProductCloud cloud;
    BackendSelector selector;
};

// Builds the expected choice for a hosted engine. product marks a request that goes through the
// product cloud with the device key instead of the user's own key; fields not set here keep their
// defaults.
TranscriptionEngineChoice cloudEngine(std::string name, std::string key, std::string base,
                                      std::string model, bool product = false)
{
    TranscriptionEngineChoice choice;
    choice.kind = Kind::CloudWhisper;
    choice.name = std::move(name);
    choice.apiKey = std::move(key);
    choice.baseURL = std::move(base);
    choice.model = std::move(model);
    choice.viaProductCloud = product;
    return choice;
}

// This engine's choice is expected to carry a limit of 300 seconds, while the other two helpers
// leave the timeout at its default.
TranscriptionEngineChoice whisperCpp(std::string binary, std::string model)
{
    TranscriptionEngineChoice choice;
    choice.kind = Kind::WhisperCpp;
    choice.name = "whisperCpp";
    choice.binaryPath = std::move(binary);
    choice.modelPath = std::move(model);
    choice.timeout = std::chrono::seconds(300);
    return choice;
}

// whisperCli is the program path from the whisper.cpp setup. It stays empty when none is stored,
// and it does not change the kind of engine chosen.
TranscriptionEngineChoice onDevice(std::string model, std::string whisperCli = "")
{
    TranscriptionEngineChoice choice;
    choice.kind = Kind::OnDeviceWhisper;
    choice.name = "whisperKit";
    choice.model = std::move(model);
    choice.binaryPath = std::move(whisperCli);
    return choice;
}

// The switch is read before the device key, and the key only when the switch is on. That is why
// the row with Cloud Mode off expects "cloud.enabled" alone.
const Names kCloudCheck = {"cloud.enabled", "cloud.deviceAPIKey"};
// Takes the first list by value, so kCloudCheck stays unchanged when it is extended.
Names plus(Names first, const Names &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(BackendSelector, BatchEngineFollowsTheSettingsAndReadsOnlyWhatItNeeds)
{
    const std::string openAI = "https://api.openai.com";
    const std::string groq = "https://api.groq.com/openai";
    struct Row {
        const char *what;
        std::map<std::string, std::string> settings;
        std::optional<TranscriptionEngineChoice> expected;
        Names reads;
    };
    // For the cloud path with the OpenAI key. Rows for Groq spell out their own list, since
    // groq.apiKey is read in place of openai.apiKey.
    const Names cloudProvider = {"transcription.mode", "transcription.provider", "openai.apiKey"};
    // The program path is read for the on-device engine too, but the whisper.cpp model path is
    // read only when that engine is chosen.
    const Names onDeviceReads = {"transcription.mode", "transcription.localEngine",
                                 "transcription.whisperModel", "transcription.whisperCpp.binary"};
    // With nothing stored, Cloud Mode is on but has no device key, so the mode, the provider and
    // the OpenAI key are read next; that key is empty and no engine results. Names match exactly:
    // "Local" counts as the cloud, "azure" falls to OpenAI and "coreml" to the on-device engine.
    // No provider borrows another's key, so Groq with only an OpenAI key gives nothing. In the
    // last row a whisper.cpp model is stored but neither used nor read, because the engine was not
    // set to whisperCpp.
    const Row rows[] = {
        {"nothing configured", {}, std::nullopt, plus(kCloudCheck, cloudProvider)},
        {"Cloud Mode with a device key",
         {{"cloud.deviceAPIKey", "dev-key"}, {"openai.apiKey", "sk-user"}},
         cloudEngine("openai", "dev-key", kCloud, "whisper-1", true),
         kCloudCheck},
        {"Cloud Mode with an empty device key behaves as Local Mode",
         {{"openai.apiKey", "sk-user"}},
         cloudEngine("openai", "sk-user", openAI, "whisper-1"),
         plus(kCloudCheck, cloudProvider)},
        {"Cloud Mode off never reads the device key",
         {{"cloud.enabled", "false"}, {"cloud.deviceAPIKey", "dev-key"}, {"openai.apiKey", "sk"}},
         cloudEngine("openai", "sk", openAI, "whisper-1"),
         plus({"cloud.enabled"}, cloudProvider)},
        {"an empty mode is the cloud",
         {{"transcription.mode", ""}, {"openai.apiKey", "sk"}},
         cloudEngine("openai", "sk", openAI, "whisper-1"),
         plus(kCloudCheck, cloudProvider)},
        {"\"Local\" is not \"local\"",
         {{"transcription.mode", "Local"}, {"openai.apiKey", "sk"}},
         cloudEngine("openai", "sk", openAI, "whisper-1"),
         plus(kCloudCheck, cloudProvider)},
        {"Groq with only an OpenAI key",
         {{"transcription.provider", "groq"}, {"openai.apiKey", "sk"}},
         std::nullopt,
         plus(kCloudCheck, {"transcription.mode", "transcription.provider", "groq.apiKey"})},
        {"Groq with its key",
         {{"transcription.provider", "groq"}, {"groq.apiKey", "gsk"}},
         cloudEngine("groq", "gsk", groq, "whisper-large-v3-turbo"),
         plus(kCloudCheck, {"transcription.mode", "transcription.provider", "groq.apiKey"})},
        {"any other provider with only a Groq key",
         {{"transcription.provider", "azure"}, {"groq.apiKey", "gsk"}},
         std::nullopt,
         plus(kCloudCheck, cloudProvider)},
        {"whisper.cpp with only the program",
         {{"transcription.mode", "local"},
          {"transcription.localEngine", "whisperCpp"},
          {"transcription.whisperCpp.binary", "/opt/whisper-cli"}},
         std::nullopt,
         plus(kCloudCheck,
              {"transcription.mode", "transcription.localEngine", "transcription.whisperModel",
               "transcription.whisperCpp.binary", "transcription.whisperCpp.model"})},
        {"whisper.cpp with program and model",
         {{"transcription.mode", "local"},
          {"transcription.localEngine", "whisperCpp"},
          {"transcription.whisperCpp.binary", "/opt/whisper-cli"},
          {"transcription.whisperCpp.model", "/models/base.bin"}},
         whisperCpp("/opt/whisper-cli", "/models/base.bin"),
         plus(kCloudCheck,
              {"transcription.mode", "transcription.localEngine", "transcription.whisperModel",
               "transcription.whisperCpp.binary", "transcription.whisperCpp.model"})},
        {"an unknown local engine with no model is the on-device default",
         {{"transcription.mode", "local"},
          {"transcription.localEngine", "coreml"},
          {"transcription.whisperModel", ""}},
         onDevice("openai_whisper-base"),
         plus(kCloudCheck, onDeviceReads)},
        {"the on-device engine keeps its model",
         {{"transcription.mode", "local"}, {"transcription.whisperModel", "openai_whisper-small"}},
         onDevice("openai_whisper-small"),
         plus(kCloudCheck, onDeviceReads)},
        {"the on-device engine is told where whisper.cpp was set up",
         {{"transcription.mode", "local"},
          {"transcription.whisperCpp.binary", "/opt/whisper.cpp/whisper-cli"},
          {"transcription.whisperCpp.model", "/models/base.bin"}},
         onDevice("openai_whisper-base", "/opt/whisper.cpp/whisper-cli"),
         plus(kCloudCheck, onDeviceReads)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh store for each row, so a key from an earlier row cannot make a later choice
        // succeed.
        Selection selection;
        selection.apply(row.settings);
        EXPECT_EQ(selection.selector.resolveBackend(), row.expected);
        // The names are compared as a list, so an extra read or a changed order fails even when
        // the chosen engine is right.
        EXPECT_EQ(selection.reads.names(), row.reads);
    }
}

TEST(BackendSelector, StreamingEngineIsChosenByExactProviderName)
{
    struct Row {
        std::map<std::string, std::string> settings;
        std::optional<StreamingEngineChoice> expected;
        Names reads;
    };
    // Deepgram is the choice when no provider is stored. "AssemblyAI" with capitals is not
    // recognised and falls back to Deepgram; the stored AssemblyAI key does not help, so the
    // result is empty and only Deepgram's key was read. The exact name "assemblyai" selects the
    // other service, whose model is left empty.
    const Row rows[] = {
        {{{"deepgram.apiKey", "dg"}},
         StreamingEngineChoice{StreamingEngineChoice::Kind::Deepgram, "dg", "nova-3",
                               "wss://api.deepgram.com"},
         {"transcription.streamingProvider", "deepgram.apiKey"}},
        {{{"transcription.streamingProvider", "AssemblyAI"}, {"assemblyai.apiKey", "aai"}},
         std::nullopt,
         {"transcription.streamingProvider", "deepgram.apiKey"}},
        {{{"transcription.streamingProvider", "assemblyai"}, {"assemblyai.apiKey", "aai"}},
         StreamingEngineChoice{StreamingEngineChoice::Kind::AssemblyAI, "aai", "",
                               "wss://streaming.assemblyai.com"},
         {"transcription.streamingProvider", "assemblyai.apiKey"}},
    };
    for (const auto &row : rows) {
        Selection selection;
        selection.apply(row.settings);
        EXPECT_EQ(selection.selector.resolveStreamingBackend(), row.expected);
        EXPECT_EQ(selection.reads.names(), row.reads);
        // Forgets the reads of the first call so that the presence check is measured alone.
        selection.reads.clear();
        // The quick check must agree with the full choice and read the same settings, so it cannot
        // promise an engine that then fails to resolve.
        EXPECT_EQ(selection.selector.streamingCredentialsPresent(), row.expected.has_value());
        EXPECT_EQ(selection.reads.names(), row.reads);
    }
}

TEST(BackendSelector, ChatClientFollowsTheProviderAndCloudMode)
{
    using Chat = ChatClientChoice::Kind;
    struct Row {
        const char *what;
        std::map<std::string, std::string> settings;
        std::optional<ChatClientChoice> expected;
        Names reads;
    };
    // A hosted provider needs its key, but a local server needs only a usable endpoint, so its key
    // may be empty. "my server" is refused like an empty endpoint, and in both cases the local key
    // still appears among the reads. The hosted rows expect a complete request address, except
    // Gemini's, which ends at the version path. Cloud settings are absent from the read lists
    // because localReasoner does not consult them.
    const Row rows[] = {
        {"OpenAI without a key", {}, std::nullopt, {"reasoning.provider", "openai.apiKey"}},
        {"OpenAI",
         {{"openai.apiKey", "sk"}},
         ChatClientChoice{Chat::OpenAI, "sk", "https://api.openai.com/v1/responses", ""},
         {"reasoning.provider", "openai.apiKey"}},
        {"Anthropic",
         {{"reasoning.provider", "anthropic"}, {"anthropic.apiKey", "ak"}},
         ChatClientChoice{Chat::Anthropic, "ak", "https://api.anthropic.com/v1/messages",
                          "2023-06-01"},
         {"reasoning.provider", "anthropic.apiKey"}},
        {"Gemini",
         {{"reasoning.provider", "gemini"}, {"gemini.apiKey", "gk"}},
         ChatClientChoice{Chat::Gemini, "gk", "https://generativelanguage.googleapis.com/v1beta",
                          ""},
         {"reasoning.provider", "gemini.apiKey"}},
        {"a local server without a key still gets a client",
         {{"reasoning.provider", "local"},
          {"reasoning.local.endpoint", "http://127.0.0.1:8080/v1/chat/completions"}},
         ChatClientChoice{Chat::Local, "", "http://127.0.0.1:8080/v1/chat/completions", ""},
         {"reasoning.provider", "reasoning.local.endpoint", "reasoning.local.apiKey"}},
        {"an empty local endpoint",
         {{"reasoning.provider", "local"}, {"reasoning.local.endpoint", ""}},
         std::nullopt,
         {"reasoning.provider", "reasoning.local.endpoint", "reasoning.local.apiKey"}},
        {"a local endpoint that is no address",
         {{"reasoning.provider", "local"}, {"reasoning.local.endpoint", "my server"}},
         std::nullopt,
         {"reasoning.provider", "reasoning.local.endpoint", "reasoning.local.apiKey"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Selection selection;
        selection.apply(row.settings);
        EXPECT_EQ(selection.selector.localReasoner(), row.expected);
        EXPECT_EQ(selection.reads.names(), row.reads);
    }

    Selection cloud;
    cloud.apply({{"cloud.deviceAPIKey", "dev"}});
    EXPECT_EQ(cloud.selector.cloudReasoner(),
              (ChatClientChoice{Chat::OpenAI, "dev", std::string(kCloud) + "/v1/responses", ""}));
    // Cloud Mode is on here as well, but without a device key there is no client, and the selector
    // does not turn to a user key instead.
    Selection noKey;
    EXPECT_EQ(noKey.selector.cloudReasoner(), std::nullopt);
    Selection off;
    off.apply({{"cloud.enabled", "false"}, {"cloud.deviceAPIKey", "dev"}});
    EXPECT_EQ(off.selector.cloudReasoner(), std::nullopt);
    // The device key is stored but must not be read once the switch is found to be off.
    EXPECT_EQ(off.reads.names(), Names{"cloud.enabled"});
}

// Every provider can be pointed at a local server through the deployment settings.
TEST(BackendSelector, ProviderAddressesComeFromTheDeployment)
{
    // Each provider gets a different port, so an address handed to the wrong provider shows up in
    // the checks below. Gemini's comes from the environment map and the others from the JSON, so
    // both sources are covered.
    const auto deployment = DeploymentSettings::fromJson(
        R"({"OpenAIBaseURL":"http://127.0.0.1:1","GroqBaseURL":"http://127.0.0.1:2/openai",
            "DeepgramBaseURL":"ws://127.0.0.1:3","AssemblyAIBaseURL":"ws://127.0.0.1:4",
            "AnthropicBaseURL":"http://127.0.0.1:5"})",
        {{"GeminiBaseURL", "http://127.0.0.1:6"}});
    Selection selection(ProviderAddresses::fromDeployment(deployment));
    // The keys are stored before any lookup because the selector returns nothing without them, and
    // the checks below read fields straight from the result.
    selection.apply({{"openai.apiKey", "sk"},
                     {"groq.apiKey", "gsk"},
                     {"deepgram.apiKey", "dg"},
                     {"assemblyai.apiKey", "aai"},
                     {"anthropic.apiKey", "ak"},
                     {"gemini.apiKey", "gk"}});
    EXPECT_EQ(selection.selector.resolveCloudBackend()->baseURL, "http://127.0.0.1:1");
    // Switches the provider only; the Groq key from the first apply is still in the store.
    selection.apply({{"transcription.provider", "groq"}});
    EXPECT_EQ(selection.selector.resolveCloudBackend()->baseURL, "http://127.0.0.1:2/openai");
    // No streaming provider has been stored yet, so this is the Deepgram default.
    EXPECT_EQ(selection.selector.resolveStreamingBackend()->baseURL, "ws://127.0.0.1:3");
    selection.apply({{"transcription.streamingProvider", "assemblyai"}});
    EXPECT_EQ(selection.selector.resolveStreamingBackend()->baseURL, "ws://127.0.0.1:4");
    EXPECT_EQ(selection.selector.chatClientFor("openai")->endpoint,
              "http://127.0.0.1:1/v1/responses");
    EXPECT_EQ(selection.selector.chatClientFor("anthropic")->endpoint,
              "http://127.0.0.1:5/v1/messages");
    EXPECT_EQ(selection.selector.chatClientFor("gemini")->endpoint, "http://127.0.0.1:6/v1beta");

    // Without entries the real services are used.
    EXPECT_EQ(ProviderAddresses::fromDeployment(DeploymentSettings()).openAI,
              "https://api.openai.com");
}

} // namespace
} // namespace sayvelo
