// The text table: keys, groups, and the exact wording of the texts that are easy to get wrong.
#include <LocalizationKit/L10n.hpp>

#include <gmock/gmock.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>

namespace sayvelo {
namespace {

// std::tolower is undefined for negative values, which a plain char can hold for bytes above 127;
// hence the cast to unsigned char first.
std::string lowerCase(std::string_view text)
{
    std::string out(text);
    for (auto &c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Checks the rules that lookups by key depend on: no key occurs twice, each can be found by
// findText, and the part before the first "." is the lower-cased group, as in "menubar.title" for
// "MenuBar".
TEST(L10n, KeysAreUniqueAndStartWithTheirGroup)
{
    std::set<std::string_view> keys;
    for (const auto &entry : L10n::textTable()) {
        SCOPED_TRACE(entry.key);
        // insert reports false in `second` when the key is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(keys.insert(entry.key).second) << "duplicate key";
        EXPECT_EQ(entry.key.substr(0, entry.key.find('.')), lowerCase(entry.group));
        EXPECT_NE(L10n::findText(entry.key), nullptr);
        EXPECT_FALSE(entry.english.empty());
    }
    EXPECT_EQ(L10n::findText("common.missing"), nullptr);
}

// The groups in their order with the number of texts their tables list. The Settings table
// lists 58 texts (its summary says 59, but no 59th text is given), so the total is 176.
TEST(L10n, GroupsHaveTheirTextsInOrder)
{
    // Adding or removing a text means changing its group's number here and the total below; the
    // thirteen numbers must add up to that total.
    const std::vector<std::pair<std::string_view, int>> expected = {
        {"Common", 9},      {"Updater", 1},     {"Import", 8},    {"MenuBar", 7},  {"Settings", 58},
        {"Onboarding", 11}, {"Permissions", 9}, {"Dictation", 7}, {"History", 10}, {"Auth", 22},
        {"Account", 9},     {"Agent", 8},       {"Notes", 17},
    };
    std::vector<std::pair<std::string_view, int>> found;
    for (const auto &entry : L10n::textTable()) {
        // Counts runs of neighbouring entries, not totals by name. A group split over two places
        // in the table would give two entries here and fail the comparison, so the texts of a
        // group must stay together.
        if (found.empty() || found.back().first != entry.group) {
            found.emplace_back(entry.group, 0);
        }
        ++found.back().second;
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(L10n::textTable().size(), 176u);
}

// One accessor with the key and the English text it must stand for. The accessor is held as a
// function so that it runs inside the loop, under the trace naming its key.
struct ExactText {
    std::function<std::string()> accessor;
    std::string_view key;
    std::string_view english;
};

// Read through the accessors with no translation anywhere (the tests run with LC_ALL=C).
TEST(L10n, ExactTextsUnderTheirKeys)
{
    const ExactText cases[] = {
        {L10n::Common::save, "common.save", "Save"},
        {L10n::MenuBar::title, "menubar.title", "Sayvelo"},
        {L10n::Updater::checkForUpdates, "updater.check", "Check for Updates\u2026"},
        {L10n::Settings::reasoningModelLabel, "settings.reasoning.model", "Model"},
        {L10n::Dictation::transcribing, "dictation.transcribing", "Transcribing\u2026"},
        {L10n::Dictation::listening, "dictation.listening", "Listening"},
        {L10n::Dictation::errorPrefix, "dictation.errorPrefix", "Error:"},
        {L10n::Onboarding::speechSubtitleCloud, "onboarding.speech.subtitle.cloud",
         "Cloud is fastest to set up \u2014 add an API key and dictate in 10 seconds."},
        {L10n::Onboarding::stepCounter, "onboarding.stepCounter", "Step %1$d of %2$d"},
        {L10n::History::emptyHint, "history.empty.hint",
         "Dictate something and it'll appear here."},
        {L10n::Auth::continueWithGoogle, "auth.google", "Continue with Google"},
        {L10n::Auth::skipForNow, "auth.skip", "Skip for now"},
        {L10n::Auth::errorEmailUnconfirmed, "auth.error.unconfirmed",
         "Please confirm your email before signing in."},
        {L10n::Auth::signedInAs, "auth.signedInAs", "Signed in as %@"},
        {L10n::Auth::errorGeneric, "auth.error.generic", "Couldn't sign in: %@"},
        {L10n::Account::syncError, "account.sync.error", "Error: %@"},
        {L10n::Agent::openAgent, "agent.open", "Open Agent\u2026"},
        {L10n::Notes::newNote, "notes.new", "New Note"},
        {L10n::Notes::openNotes, "notes.open", "Open Notes\u2026"},
        {L10n::Notes::delete_, "notes.delete", "Delete"},
        // Wording for the Linux desktop where the original names a Mac place or key.
        {L10n::MenuBar::tagline, "menubar.tagline", "Hold Right Alt to dictate"},
        {L10n::Onboarding::speechSubtitleLocal, "onboarding.speech.subtitle.local",
         "Local runs entirely on your computer. No audio leaves your device."},
        {L10n::Import::notFound, "import.notFound",
         "No Hushnote database found at ~/.local/share/hush-note/hushnote.db."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const auto *entry = L10n::findText(c.key);
        // Stops the test here, since the entry is dereferenced on the next line.
        ASSERT_NE(entry, nullptr);
        // The table entry and the accessor are compared with the same wording separately: the
        // first ties the key to the text, the second shows that the accessor ends up at that text
        // too.
        EXPECT_EQ(entry->english, c.english);
        EXPECT_EQ(c.accessor(), c.english);
    }
}

TEST(L10n, SpecialCharactersAreSingleCharacters)
{
    int ellipses = 0;
    int dashes = 0;
    for (const auto &entry : L10n::textTable()) {
        // Adds one for each text holding the character, however often it occurs there, so the
        // totals below are numbers of texts. They change when a text gains or loses its only
        // ellipsis or dash.
        ellipses += entry.english.find("\u2026") != std::string_view::npos ? 1 : 0;
        dashes += entry.english.find("\u2014") != std::string_view::npos ? 1 : 0;
        // Three full stops in place of the single ellipsis character would escape the count above,
        // so they are refused outright.
        EXPECT_EQ(entry.english.find("..."), std::string_view::npos) << entry.key;
    }
    EXPECT_EQ(ellipses, 13);
    EXPECT_EQ(dashes, 1);
    // The size counts bytes. Lookups compare results with this marker, so a translation equal to
    // it would be taken for a missing one.
    EXPECT_EQ(L10n::missingTextMarker.size(), 17u);
}

} // namespace
} // namespace sayvelo
