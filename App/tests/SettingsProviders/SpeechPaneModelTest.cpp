// The Speech pane over a real settings file and the real keyring of the test session.
#include "ProvidersTestSupport.hpp"

#include <Core/Uuid.hpp>
#include <Settings/SpeechPaneModel.hpp>
#include <SettingsKit/SecKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Drives SpeechPaneModel without widgets and compares its values with what reached the settings
// file and the keyring. Edits change the model's values at once, while loads, saves and choices go
// through the worker, so a test calls settle before reading their results. Key fields are
// SavedText values, which hold the typed text, the last committed text and an optional error. The
// keyring test needs a running desktop keyring and the secret-tool command; the others use an
// in-memory or refusing one.
TEST(SpeechPaneModel, ShowsTheDefaultsUntilLoadedAndWritesNothingWhileLoading)
{
    test::ProvidersFixture fixture;
    SpeechPaneModel model(*fixture.settings, fixture.worker);
    EXPECT_TRUE(model.values().cloudMode);
    model.load();
    fixture.settle();
    EXPECT_EQ(model.values(), SpeechPaneModel::Values{});
    EXPECT_EQ(model.values().whisperModel, "openai_whisper-base");
    // Loading must not create the file: defaults are shown, not written back.
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.file("settings.json")));
}

// Seconds are cut, not rounded, so 754.9 reads as 754s and not 755s. Without usage figures the
// sign-in state picks the text.
TEST(SpeechPaneModel, UsageLineCutsSecondsAndFallsBackToTheSessionState)
{
    CloudUsage usage;
    usage.monthToDate.audioSeconds = 754.9;
    usage.creditBalance = 1200;
    const struct {
        std::optional<CloudUsage> usage;
        bool signedIn;
        std::string line;
    } cases[] = {
        {usage, true, "754s transcribed this month \u00b7 1200 credits left"},
        // Usage is asked first: it shows even with nobody signed in.
        {usage, false, "754s transcribed this month \u00b7 1200 credits left"},
        {std::nullopt, true, "Loading usage\u2026"},
        {std::nullopt, false, "Sign in with Google to see your usage."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(speechUsageLine(c.usage, c.signedIn), c.line);
    }
}

// Save stores the key in the desktop keyring, where other programs find it under the setting's
// name; the field then reads as saved.
TEST(SpeechPaneModel, SavedKeyLandsInTheRealKeyring)
{
    // A random service name keeps the entry apart from other runs and from real entries in the
    // same keyring.
    const auto service = "ai.sayvelo.test." + Uuid::random().lowercaseString();
    test::ProvidersFixture fixture(std::make_unique<SecKeychainStore>(service));
    SpeechPaneModel model(*fixture.settings, fixture.worker);
    model.load();
    fixture.settle();

    model.editAPIKey("sk-live-speech");
    EXPECT_TRUE(model.values().apiKey.isDirty());
    model.saveAPIKey();
    fixture.settle();
    EXPECT_FALSE(model.values().apiKey.isDirty());
    EXPECT_FALSE(model.values().apiKey.error);
    // Reads the entry through a separate program, which proves that it left this process. The key
    // is stored inside a small JSON object, not as bare text.
    EXPECT_EQ(test::commandOutput("secret-tool lookup service " + service +
                                  " account openai.apiKey"),
              R"({"value":"sk-live-speech"})");

    // Clearing the field and saving stores the empty key.
    model.editAPIKey("");
    model.saveAPIKey();
    fixture.settle();
    EXPECT_EQ(fixture.settings->get(SettingKeys::openAIAPIKey()), "");
    // The keyring outlives the temporary folder, so the entry has to be removed by hand.
    test::commandOutput("secret-tool clear service " + service + " account openai.apiKey");
}

// A keyring that refuses the write leaves every key field unsaved with the reason shown; the
// key never goes to the settings file instead.
TEST(SpeechPaneModel, RefusedKeyringKeepsTheFieldUnsavedAndShowsWhy)
{
    // Each case holds pointers to the edit method, the save method and the field they act on, so
    // one body covers the three keys. A new key field needs just another row.
    const struct {
        const char *name;
        void (SpeechPaneModel::*edit)(std::string);
        void (SpeechPaneModel::*save)();
        SavedText SpeechPaneModel::Values::*field;
    } cases[] = {
        {"provider key", &SpeechPaneModel::editAPIKey, &SpeechPaneModel::saveAPIKey,
         &SpeechPaneModel::Values::apiKey},
        {"Deepgram key", &SpeechPaneModel::editDeepgramKey, &SpeechPaneModel::saveDeepgramKey,
         &SpeechPaneModel::Values::deepgramKey},
        {"AssemblyAI key", &SpeechPaneModel::editAssemblyAIKey,
         &SpeechPaneModel::saveAssemblyAIKey, &SpeechPaneModel::Values::assemblyAIKey},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case keeps one key's failure from showing in the next.
        test::ProvidersFixture fixture(std::make_unique<test::RefusingKeychain>());
        SpeechPaneModel model(*fixture.settings, fixture.worker);
        (model.*c.edit)("sk-secret-value");
        (model.*c.save)();
        fixture.settle();
        const SavedText &field = model.values().*c.field;
        EXPECT_TRUE(field.isDirty());
        // The committed text stays at its old, empty value, which is what keeps the field dirty
        // and lets the save be tried again.
        EXPECT_EQ(field.committed, "");
        ASSERT_TRUE(field.error);
        EXPECT_FALSE(field.error->empty());
        const auto file = fixture.folder.file("settings.json");
        // The file may never have been written, which passes as well; if it exists, it must not
        // contain the key.
        EXPECT_TRUE(!std::filesystem::exists(file) ||
                    test::TempDir::read(file).find("sk-secret-value") == std::string::npos);
    }
}

TEST(SpeechPaneModel, SwitchingServiceStoresItAndShowsThatServicesKey)
{
    test::ProvidersFixture fixture;
    fixture.settings->set(SettingKeys::openAIAPIKey(), std::string("sk-openai"));
    fixture.settings->set(SettingKeys::groqAPIKey(), std::string("gsk-groq"));
    SpeechPaneModel model(*fixture.settings, fixture.worker);
    model.load();
    fixture.settle();
    EXPECT_EQ(model.values().apiKey.text, "sk-openai");

    // Unsaved text belongs to the old service. Switching drops it and loads the Groq key as both
    // text and committed value, so the field is clean.
    model.editAPIKey("half-typed");
    model.setProvider("groq");
    fixture.settle();
    EXPECT_EQ(fixture.settings->get(SettingKeys::transcriptionProvider()), "groq");
    EXPECT_EQ(model.values().apiKey, (SavedText{"gsk-groq", "gsk-groq", std::nullopt}));

    // Saving now goes to the Groq entry; an unknown service counts as OpenAI.
    model.editAPIKey("gsk-new");
    model.saveAPIKey();
    // There is no settle between the save and this switch. The save must keep the service that was
    // chosen when it was asked for, or "gsk-new" would land in the OpenAI entry.
    model.setProvider("whisperhub");
    fixture.settle();
    EXPECT_EQ(fixture.settings->get(SettingKeys::groqAPIKey()), "gsk-new");
    EXPECT_EQ(fixture.settings->get(SettingKeys::openAIAPIKey()), "sk-openai");
    EXPECT_EQ(model.values().apiKey.text, "sk-openai");
}

TEST(SpeechPaneModel, ChoicesWriteAtOnceAndEngineFieldsOnlyOnCommitAsTyped)
{
    test::ProvidersFixture fixture;
    SpeechPaneModel model(*fixture.settings, fixture.worker);
    // The four choices below need no commit, just the worker's turn in settle.
    model.setMode("local");
    model.setEngine("whisperCpp");
    model.setStreamingEnabled(true);
    model.setStreamingProvider("assemblyai");
    // The spaces and the unknown name are deliberate input: the text must come back unchanged,
    // neither trimmed nor checked against known models.
    model.editWhisperModel(" no-such-model ");
    model.editWhisperCppBinary("/opt/whisper-cli");
    fixture.settle();
    auto &settings = *fixture.settings;
    EXPECT_EQ(settings.get(SettingKeys::localTranscriptionMode()), "local");
    EXPECT_EQ(settings.get(SettingKeys::localTranscriptionEngine()), "whisperCpp");
    EXPECT_TRUE(settings.get(SettingKeys::streamingEnabled()));
    EXPECT_EQ(settings.get(SettingKeys::streamingProvider()), "assemblyai");
    // Edits without Return store nothing.
    EXPECT_EQ(settings.get(SettingKeys::whisperModel()), "openai_whisper-base");
    EXPECT_EQ(settings.get(SettingKeys::whisperCppBinaryPath()), "");

    model.commitWhisperModel();
    model.commitWhisperCppBinary();
    // This field was never edited, so committing it leaves the path empty.
    model.commitWhisperCppModel();
    fixture.settle();
    EXPECT_EQ(settings.get(SettingKeys::whisperModel()), " no-such-model ");
    EXPECT_EQ(settings.get(SettingKeys::whisperCppBinaryPath()), "/opt/whisper-cli");
    EXPECT_EQ(settings.get(SettingKeys::whisperCppModelPath()), "");

    // A reload shows what was stored, the unsaved state gone.
    SpeechPaneModel again(*fixture.settings, fixture.worker);
    again.load();
    fixture.settle();
    // Choosing the local mode leaves cloud mode alone; the two are separate settings.
    EXPECT_TRUE(again.values().cloudMode);
    EXPECT_EQ(again.values().mode, "local");
    EXPECT_EQ(again.values().whisperModel, " no-such-model ");
}

} // namespace
} // namespace sayvelo
