// The settings catalogue: every name, place, type and default, and where each value lands.
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <gmock/gmock.h>

#include <set>
#include <variant>

namespace sayvelo {
namespace {

using Text = std::string;
using Texts = std::vector<std::string>;
using AnyKey = std::variant<const SettingKey<Text> *, const SettingKey<bool> *,
                            const SettingKey<std::int64_t> *, const SettingKey<Texts> *>;
using AnyValue = std::variant<Text, bool, std::int64_t, Texts>;

constexpr auto K = SettingStorage::Keychain;
constexpr auto D = SettingStorage::UserDefaults;

// The expectation for one setting. The key points at the real SettingKey, while the other fields
// are written out by hand, so changing a key's name, storage or default without changing its row
// fails the tests.
struct CatalogueRow {
    AnyKey key;
    std::string name;
    SettingStorage storage;
    AnyValue defaultValue;
};

// Taking the address works because the key functions return references; the keys must outlive the
// rows that point at them. A new setting needs a row here and new totals in the two tests below.
std::vector<CatalogueRow> catalogue()
{
    using namespace SettingKeys;
    return {
        {&openAIAPIKey(), "openai.apiKey", K, Text()},
        {&groqAPIKey(), "groq.apiKey", K, Text()},
        {&deepgramAPIKey(), "deepgram.apiKey", K, Text()},
        {&assemblyAIAPIKey(), "assemblyai.apiKey", K, Text()},
        {&transcriptionProvider(), "transcription.provider", D, Text("openai")},
        {&transcriptionModel(), "transcription.model", D, Text("whisper-1")},
        {&localTranscriptionMode(), "transcription.mode", D, Text("cloud")},
        {&localTranscriptionEngine(), "transcription.localEngine", D, Text("whisperKit")},
        {&whisperModel(), "transcription.whisperModel", D, Text("openai_whisper-base")},
        {&whisperCppBinaryPath(), "transcription.whisperCpp.binary", D, Text()},
        {&whisperCppModelPath(), "transcription.whisperCpp.model", D, Text()},
        {&dictationHotkey(), "hotkey.dictation", D, Text("RightOption")},
        {&activationMode(), "hotkey.activationMode", D, Text("push")},
        {&themePreference(), "ui.theme", D, Text("system")},
        {&reasoningProvider(), "reasoning.provider", D, Text("openai")},
        {&reasoningModel(), "reasoning.model", D, Text("gpt-4.1-mini")},
        {&anthropicAPIKey(), "anthropic.apiKey", K, Text()},
        {&geminiAPIKey(), "gemini.apiKey", K, Text()},
        {&localLLMEndpoint(), "reasoning.local.endpoint", D,
         Text("http://127.0.0.1:8080/v1/chat/completions")},
        {&localLLMAPIKey(), "reasoning.local.apiKey", K, Text()},
        {&streamingProvider(), "transcription.streamingProvider", D, Text("deepgram")},
        {&cloudDeviceID(), "cloud.deviceID", D, Text()},
        {&cloudDeviceAPIKey(), "cloud.deviceAPIKey", K, Text()},
        {&customDictionary(), "transcription.customDictionary", D, Texts()},
        {&autoHideOverlay(), "ui.autoHideOverlay", D, true},
        {&launchAtLogin(), "ui.launchAtLogin", D, false},
        {&onboardingCompleted(), "onboarding.completed", D, false},
        {&showTranscriptionPreview(), "ui.showTranscriptionPreview", D, true},
        {&postProcessingEnabled(), "reasoning.postProcessingEnabled", D, false},
        {&streamingEnabled(), "transcription.streamingEnabled", D, false},
        {&audioCuesEnabled(), "ui.audioCuesEnabled", D, true},
        {&pauseMediaOnDictation(), "ui.pauseMediaOnDictation", D, false},
        {&autoPasteEnabled(), "ui.autoPasteEnabled", D, true},
        {&keepTranscriptionInClipboard(), "ui.keepTranscriptionInClipboard", D, true},
        {&telemetryEnabled(), "privacy.telemetryEnabled", D, false},
        {&debugLoggingEnabled(), "system.debugLoggingEnabled", D, false},
        {&cloudMode(), "cloud.enabled", D, true},
        {&audioRetentionDays(), "privacy.audioRetentionDays", D, std::int64_t{30}},
    };
}

// A value of the key's type that differs from its default.
template <typename T> T otherThanDefault(const T &defaultValue)
{
    // The type picks the branch at compile time: true becomes false and 30 becomes 31. The result
    // has to differ from the default because a failed read also yields the default, which would
    // hide a value that was never stored.
    if constexpr (std::is_same_v<T, bool>) {
        return !defaultValue;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return defaultValue + 1;
    } else if constexpr (std::is_same_v<T, Text>) {
        // An empty default works too, giving "-changed".
        return defaultValue + "-changed";
    } else {
        // This holds as long as no list setting defaults to exactly {"changed"}; the one list in
        // the catalogue defaults to empty.
        return Texts{"changed"};
    }
}

// The store takes ownership of both backends through the unique_ptrs. The raw pointers only look
// inside them, must not be deleted, and have to be declared before the store because members are
// initialised in declaration order.
struct Fixture {
    InMemoryDefaultsStore *defaults = new InMemoryDefaultsStore;
    InMemoryKeychainStore *keychain = new InMemoryKeychainStore;
    SettingsStore store{std::unique_ptr<DefaultsStore>(defaults),
                        std::unique_ptr<KeychainStore>(keychain)};
};

TEST(SettingKeys, CatalogueHasEveryNamePlaceTypeAndDefault)
{
    // Nothing is ever written to this store, so each get() in the loop has to come from the key's
    // default.
    Fixture fresh;
    std::set<std::string> names;
    int keychainCount = 0;
    for (const auto &row : catalogue()) {
        SCOPED_TRACE(row.name);
        names.insert(row.name);
        keychainCount += row.storage == K ? 1 : 0;
        // The generic lambda is instantiated once for each key type in AnyKey. Value is that key's
        // own value type, which then selects the matching alternative of the expected default.
        std::visit(
            [&](const auto *key) {
                using Value = std::decay_t<decltype(key->defaultValue)>;
                EXPECT_EQ(key->name, row.name);
                EXPECT_EQ(key->storage, row.storage);
                // This guards the std::get calls below, which would throw on the wrong
                // alternative. ASSERT returns from the lambda only, so the remaining rows are
                // still checked.
                ASSERT_TRUE(std::holds_alternative<Value>(row.defaultValue)) << "value type";
                EXPECT_EQ(key->defaultValue, std::get<Value>(row.defaultValue));
                // A fresh installation reads the default of every row.
                EXPECT_EQ(fresh.store.get(*key), std::get<Value>(row.defaultValue));
            },
            row.key);
    }
    EXPECT_EQ(catalogue().size(), 38u);
    // The set drops repeats, so two rows sharing a name would give 37 here while the row count
    // above stayed 38.
    EXPECT_EQ(names.size(), 38u) << "stored names are unique";
    EXPECT_EQ(keychainCount, 8);
}

TEST(SettingKeys, KeychainSettingsLandOnlyInTheKeychainAndOthersOnlyInDefaults)
{
    Fixture fixture;
    // All rows are written before anything is checked, so a setting that overwrote another one's
    // entry shows up when the values are read back.
    for (const auto &row : catalogue()) {
        std::visit(
            [&](const auto *key) { fixture.store.set(*key, otherThanDefault(key->defaultValue)); },
            row.key);
    }
    // Copies taken after the last write; the checks below look at these and not at the live
    // backends.
    const auto defaults = fixture.defaults->storage();
    const auto keychain = fixture.keychain->storage();
    // 38 rows less the 8 keychain rows leaves 30.
    EXPECT_EQ(defaults.size(), 30u);
    EXPECT_EQ(keychain.size(), 8u);
    for (const auto &row : catalogue()) {
        SCOPED_TRACE(row.name);
        const auto &expectedHome = row.storage == K ? keychain : defaults;
        const auto &otherHome = row.storage == K ? defaults : keychain;
        EXPECT_EQ(expectedHome.count(row.name), 1u);
        // Absence is checked separately because get() reads only the key's own backend and would
        // not notice a second copy of a secret in the other one.
        EXPECT_EQ(otherHome.count(row.name), 0u);
        std::visit(
            [&](const auto *key) {
                EXPECT_EQ(fixture.store.get(*key), otherThanDefault(key->defaultValue));
            },
            row.key);
    }
}

TEST(SettingKeys, CustomDictionaryKeepsOrderAndDuplicates)
{
    Fixture fixture;
    // The repeated word, the empty entry and the non-ASCII letter would each be lost or changed by
    // a backend that sorted, deduplicated, trimmed or escaped the list.
    const Texts words{"Quenwick", "Sayvelo", "Quenwick", "", "naïve"};
    fixture.store.set(SettingKeys::customDictionary(), words);
    EXPECT_EQ(fixture.store.get(SettingKeys::customDictionary()), words);
    EXPECT_EQ(fixture.defaults->storage().at("transcription.customDictionary"),
              R"({"value":["Quenwick","Sayvelo","Quenwick","","naïve"]})");
}

} // namespace
} // namespace sayvelo
