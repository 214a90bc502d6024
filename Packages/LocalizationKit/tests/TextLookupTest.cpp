// The lookup order over real translation folders: module, then application, then English.
#include <LocalizationKit/L10n.hpp>
#include <LocalizationKit/TextFormat.hpp>
#include <LocalizationKit/TextLookup.hpp>

#include <TestSupport/PlantedFile.hpp>
#include <TestSupport/TempDir.hpp>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>

namespace sayvelo {
namespace {

using test::TempDir;

// Each test has its own temporary directory with places for the installed module, the build tree
// and the application. None of the three folders exists until a test writes into it, so an absent
// folder is the starting state, and a test creates just the ones it is about.
class TextLookupTest : public testing::Test {
protected:
    std::filesystem::path module() const { return dir.path() / "module"; }
    std::filesystem::path build() const { return dir.path() / "build" / "module"; }
    std::filesystem::path app() const { return dir.path() / "app"; }

    // Creates the folder when needed, then writes the table as "<language>.json", the name
    // TextBundle::open builds from a language. dir.write takes a path inside the temporary
    // directory, hence the relative path.
    void writeTable(const std::filesystem::path &folder, const std::string &language,
                    const nlohmann::json &table) const
    {
        std::filesystem::create_directories(folder);
        dir.write(std::filesystem::relative(folder / (language + ".json"), dir.path()),
                  table.dump());
    }

    // Each call gives a lookup that has read nothing yet. Tables must be in place before its first
    // read, not before this call. The object is built directly in the caller's variable, which
    // matters because a once flag cannot be moved.
    TextLookup lookup(std::vector<std::string> languages = {"de"}) const
    {
        return TextLookup({module(), build(), app(), std::move(languages)});
    }

    // An unknown key gives an empty string instead of a null dereference, so a mistyped key in a
    // test shows as a failed comparison.
    static std::string english(std::string_view key)
    {
        const auto *entry = L10n::findText(key);
        return entry != nullptr ? std::string(entry->english) : std::string();
    }
    // Hands over the table's English text as the fallback, so a key without a usable translation
    // reads as English.
    static std::string read(const TextLookup &lookup, std::string_view key)
    {
        return lookup.text(key, english(key));
    }

    TempDir dir;
};

TEST_F(TextLookupTest, ModuleWinsThenApplicationThenEnglish)
{
    // "common.save" is in both tables and must come from the module, "common.cancel" only in the
    // application's, and "common.ok", read below, in neither.
    writeTable(module(), "de", {{"common.save", "Sichern"}, {"common.close", ""}});
    writeTable(app(), "de", {{"common.save", "Speichern (App)"}, {"common.cancel", "Abbrechen"}});
    const auto texts = lookup();
    EXPECT_EQ(read(texts, "common.save"), "Sichern");
    EXPECT_EQ(read(texts, "common.cancel"), "Abbrechen");
    EXPECT_EQ(read(texts, "common.ok"), "OK");
    // An empty translation is a translation, not a missing one.
    EXPECT_EQ(read(texts, "common.close"), "");
}

TEST_F(TextLookupTest, EachKeyIsTranslatedOnItsOwn)
{
    // The last three entries are named after accessors, while the table's keys are "auth.google",
    // "auth.skip" and "auth.error.unconfirmed". Lookups go by key alone, so these entries have no
    // effect and the three texts stay English.
    writeTable(module(), "de",
               {{"onboarding.skip", "Später"},
                {"history.delete", "Löschen"},
                {"settings.theme.system", "System (Design)"},
                {"auth.continueWithGoogle", "keyed after the accessor"},
                {"auth.skipForNow", "keyed after the accessor"},
                {"auth.errorEmailUnconfirmed", "keyed after the accessor"}});
    const auto texts = lookup();
    EXPECT_EQ(read(texts, "onboarding.skip"), "Später");
    EXPECT_EQ(read(texts, "auth.skip"), "Skip for now");
    EXPECT_EQ(read(texts, "history.delete"), "Löschen");
    EXPECT_EQ(read(texts, "notes.delete"), "Delete");
    EXPECT_EQ(read(texts, "settings.theme.system"), "System (Design)");
    EXPECT_EQ(read(texts, "settings.system"), "System");
    EXPECT_EQ(read(texts, "auth.google"), "Continue with Google");
    EXPECT_EQ(read(texts, "auth.error.unconfirmed"),
              "Please confirm your email before signing in.");
}

// Two accessors of one group that share an English text. Only `key` is given a translation in the
// test; `twinKey` is left without one, so that it must still read as English.
struct TwinText {
    std::string_view english;
    std::string_view group;
    std::string_view accessor;
    std::string_view key;
    std::string_view twinAccessor;
    std::string_view twinKey;
};

// The eight English texts that occur twice: each accessor keeps its own key, so translating one
// never changes its twin, and swapping the two keys would show here.
TEST_F(TextLookupTest, TwinTextsKeepTheirOwnKeys)
{
    const TwinText twins[] = {
        {"System", "Settings", "system", "settings.system", "themeSystem", "settings.theme.system"},
        {"Local", "Settings", "modeLocal", "settings.mode.local", "reasoningProviderLocal",
         "settings.reasoning.provider.local"},
        {"Provider", "Settings", "provider", "settings.provider", "streamingProvider",
         "settings.streaming.provider"},
        {"OpenAI", "Settings", "providerOpenAI", "settings.provider.openai",
         "reasoningProviderOpenAI", "settings.reasoning.provider.openai"},
        {"Model", "Settings", "model", "settings.model", "reasoningModelLabel",
         "settings.reasoning.model"},
        {"Agent", "Agent", "windowTitle", "agent.windowTitle", "roleAssistant",
         "agent.role.assistant"},
    };
    // Finds the key through the accessor's name in the table, independently of the keys written in
    // `twins`. An accessor that does not exist gives an empty view, which equals none of the
    // expected keys.
    const auto keyOf = [](std::string_view group, std::string_view accessor) {
        for (const auto &entry : L10n::textTable()) {
            if (entry.group == group && entry.accessor == accessor) {
                return entry.key;
            }
        }
        return std::string_view();
    };
    nlohmann::json translations = nlohmann::json::object();
    for (const auto &twin : twins) {
        // The accessor's name goes into the translation, giving for example "translated system"
        // for "settings.system", so a value served under the wrong key can be recognised.
        translations[std::string(twin.key)] = "translated " + std::string(twin.accessor);
    }
    writeTable(module(), "de", translations);
    const auto texts = lookup();
    for (const auto &twin : twins) {
        SCOPED_TRACE(twin.key);
        EXPECT_EQ(keyOf(twin.group, twin.accessor), twin.key);
        EXPECT_EQ(keyOf(twin.group, twin.twinAccessor), twin.twinKey);
        EXPECT_EQ(english(twin.key), twin.english);
        EXPECT_EQ(english(twin.twinKey), twin.english);
        EXPECT_EQ(read(texts, twin.key), "translated " + std::string(twin.accessor));
        // The twin has the same English text but no entry of its own, so it must not pick up the
        // other's translation.
        EXPECT_EQ(read(texts, twin.twinKey), twin.english);
    }
    // With "Skip for now" and "Delete" (each translated on its own above) these are all the
    // repeated texts.
    std::map<std::string_view, int> uses;
    for (const auto &entry : L10n::textTable()) {
        ++uses[entry.english];
    }
    int repeated = 0;
    for (const auto &[english, count] : uses) {
        // A text counts once however many entries share it. The six rows of `twins` and the two
        // texts checked separately make the eight expected below; a new repeated text in the table
        // changes this number.
        repeated += count > 1 ? 1 : 0;
    }
    EXPECT_EQ(repeated, 8);
    EXPECT_EQ(keyOf("Auth", "skipForNow"), "auth.skip");
    EXPECT_EQ(keyOf("Notes", "delete_"), "notes.delete");
}

TEST_F(TextLookupTest, BetterLanguageWinsAndTheGeneralOneFillsIn)
{
    // Tables are merged in the order of the languages, and emplace leaves a key that is already
    // there alone. "de_AT" therefore keeps its "common.save", while "common.back", which it lacks,
    // comes from "de".
    writeTable(module(), "de_AT", {{"common.save", "Speichern (AT)"}});
    writeTable(module(), "de", {{"common.save", "Speichern"}, {"common.back", "Zurück"}});
    const auto texts = lookup({"de_AT", "de"});
    EXPECT_EQ(read(texts, "common.save"), "Speichern (AT)");
    EXPECT_EQ(read(texts, "common.back"), "Zurück");
    // Without languages the folder still opens but no table is read, so the English text is
    // served.
    EXPECT_EQ(read(lookup({}), "common.save"), "Save");
}

TEST_F(TextLookupTest, BuildTreeFolderServesWhenNoneIsInstalled)
{
    // The module folder is never created here, so the first attempt finds nothing and the build
    // folder is opened instead. The warning belongs to the case where both are absent.
    writeTable(build(), "de", {{"common.save", "Speichern"}});
    LogCapture log;
    EXPECT_EQ(read(lookup(), "common.save"), "Speichern");
    EXPECT_FALSE(log.contains("could not load resource bundle")) << log.joined();
}

TEST_F(TextLookupTest, MissingModuleIsReportedOnceAndNeverLookedForAgain)
{
    writeTable(app(), "de", {{"common.next", "Weiter"}});
    LogCapture log;
    // One object serves all reads of this test; a new lookup would read the folders afresh and
    // find the table written later.
    const auto texts = lookup();
    // This first read opens the bundles and logs the warning. The application's table still serves
    // although the module has none.
    EXPECT_EQ(read(texts, "common.next"), "Weiter");
    EXPECT_EQ(read(texts, "common.save"), "Save");
    // A folder installed after the first read is not picked up.
    writeTable(module(), "de", {{"common.save", "Sichern"}});
    EXPECT_EQ(read(texts, "common.save"), "Save");

    // The installed folder is named before the build folder, in the order they are tried. The
    // whole message is compared, so its wording and both paths must stay in step with the warning
    // in resolve().
    const auto expected =
        "could not load resource bundle: from " + module().string() + " or " + build().string();
    int reports = 0;
    for (const auto &line : log.lines()) {
        reports += line.message == expected ? 1 : 0;
    }
    EXPECT_EQ(reports, 1) << log.joined();
}

// Translations whose placeholders differ from the English text never reach a formatter; the
// application's translation or the English text stands in, and the refusal is logged once.
TEST_F(TextLookupTest, TranslationWithOtherPlaceholdersFallsBack)
{
    // Six of these entries are refused: one holds "%s", which does not parse, one lacks position
    // 2, one has an integer in place of a text, two do not match the placeholders of their English
    // text, and 42 is not a string. The other two pass, since "%ld" is an integer like "%d" and
    // numbered placeholders may change their order.
    writeTable(module(), "de",
               {{"common.save", "%s%s%n"},
                {"onboarding.stepCounter", "Schritt %1$d"},
                {"auth.signedInAs", "Angemeldet als %d"},
                {"import.done.body", "%1$d %2$d %3$d %4$d"},
                {"account.sync.error", "Fehler: %@ %@"},
                {"account.sync.syncing", "%ld ausstehend\u2026"},
                {"import.preview.body", "%3$d Transkripte, %2$d Notizen, %1$d Ordner"},
                {"dictation.idle", 42}});
    writeTable(app(), "de", {{"auth.signedInAs", "Angemeldet als %@"}});
    LogCapture log;
    const auto texts = lookup();
    EXPECT_EQ(read(texts, "common.save"), "Save");
    EXPECT_EQ(read(texts, "onboarding.stepCounter"), "Step %1$d of %2$d");
    // The module's version was dropped while loading, so the search goes on to the application,
    // whose "%@" agrees with the English text.
    EXPECT_EQ(read(texts, "auth.signedInAs"), "Angemeldet als %@");
    EXPECT_EQ(read(texts, "import.done.body"), english("import.done.body"));
    EXPECT_EQ(read(texts, "account.sync.error"), "Error: %@");
    EXPECT_EQ(read(texts, "dictation.idle"), "Idle");
    EXPECT_EQ(formatText(read(texts, "account.sync.syncing"), {4}), "4 ausstehend\u2026");
    // The numbers still follow the English order of arguments: position 3 takes 40, position 2
    // takes 15 and position 1 takes 2.
    EXPECT_EQ(formatText(read(texts, "import.preview.body"), {2, 15, 40}),
              "40 Transkripte, 15 Notizen, 2 Ordner");
    // Reading again neither reloads nor logs again.
    EXPECT_EQ(read(texts, "common.save"), "Save");
    // One line for each refused entry. Refusals are logged while the tables load, not on reads, so
    // the repeated read above adds none.
    EXPECT_EQ(log.lines().size(), 6u) << log.joined();
    EXPECT_TRUE(log.contains("l10n.translationRejected language=de key=common.save "
                             "reason=placeholders"))
        << log.joined();
}

// A cut table, a pipe (never waited on) or a file far too large under a table's name.
TEST_F(TextLookupTest, BrokenTableIsSkippedAndOthersStillServe)
{
    // Each breaker must leave its file at the path held in `table` below; the first writes to that
    // path by name and ignores its argument. The 5 MiB file is above the 4 MiB limit that
    // readTable passes on.
    const std::function<void(const std::filesystem::path &)> breakers[] = {
        [&](const auto &) { dir.write("module/de_CH.json", "{\"common.save\": \"Spe"); },
        [](const auto &table) { test::plantPipe(table); },
        [](const auto &table) { test::plantHugeFile(table, 5 * 1024 * 1024, "{}"); },
    };
    for (const auto &breakTable : breakers) {
        // Clears the previous round's broken file and table. The folder must exist again before
        // the breaker runs, because writeTable, which would create it, comes afterwards.
        std::filesystem::remove_all(module());
        std::filesystem::create_directories(module());
        const auto table = module() / "de_CH.json";
        breakTable(table);
        writeTable(module(), "de", {{"common.save", "Speichern"}});
        LogCapture log;
        std::string text;
        // The lookup is made and read inside the callback, because the first read is what opens
        // the broken table. "de_CH" comes first in the list, so it is met before the good table.
        EXPECT_FALSE(test::waitedOnPipe(table, [&] {
            text = read(lookup({"de_CH", "de"}), "common.save");
        }));
        EXPECT_EQ(text, "Speichern");
        EXPECT_TRUE(log.contains("l10n.tableUnreadable")) << log.joined();
    }
}

TEST_F(TextLookupTest, MarkerTextCountsAsMissing)
{
    // An entry equal to the marker looks to text() just like a missing one, so the module's value
    // is passed over and the application's is used.
    writeTable(module(), "de", {{"common.save", std::string(L10n::missingTextMarker)}});
    writeTable(app(), "de", {{"common.save", "Speichern"}});
    EXPECT_EQ(read(lookup(), "common.save"), "Speichern");
}

// Every table shipped with the module loads without a refused entry and names only real keys.
TEST(ShippedTranslations, LoadCleanlyAndNameOnlyKnownKeys)
{
    const std::filesystem::path folder = SAYVELO_L10N_BUILD_BUNDLE;
    int tables = 0;
    for (const auto &file : std::filesystem::directory_iterator(folder)) {
        const auto language = file.path().stem().string();
        SCOPED_TRACE(language);
        ++tables;
        LogCapture log;
        // Opens one language at a time, so each table is checked in full: with several, a later
        // table's entry would be hidden by an earlier one with the same key.
        const auto bundle = TextBundle::open(folder, {language}, Log::make("L10n"));
        ASSERT_TRUE(bundle.has_value());
        // The warnings for an unreadable table and for a refused entry both start with "l10n.", so
        // this one check covers them.
        EXPECT_FALSE(log.contains("l10n.")) << log.joined();
        const auto table = nlohmann::json::parse(TempDir::read(file.path()));
        for (const auto &[key, value] : table.items()) {
            // Loading accepts entries with unknown keys without a word, so a misspelt key is
            // noticed only here.
            EXPECT_NE(L10n::findText(key), nullptr) << key;
            // With the marker as fallback, an entry that did not make it into the bundle differs
            // from the value in the file.
            EXPECT_EQ(bundle->localizedString(key, L10n::missingTextMarker), value) << key;
        }
    }
    // An empty folder would skip the loop and pass without checking anything.
    EXPECT_GE(tables, 1);
}

} // namespace
} // namespace sayvelo
