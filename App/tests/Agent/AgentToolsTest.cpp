// The three agent tools over real SQLite stores: schemas, arguments, answers and failures.
#include "AgentTestSupport.hpp"

#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include <Core/Uuid.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace sayvelo {
namespace {

using nlohmann::json;

// Exercises the three chat tools by calling their handlers directly with JSON text, with no model
// or view model involved. The fixture builds each tool over one set of real stores, and its
// helpers fill those stores with notes and transcriptions. Tests then compare the answer text, the
// parsed rows or the exception, and look into the stores to see what a call left behind.
// GoogleTest creates a new fixture for each test, so row counts start from an empty database.
class AgentToolsTest : public ::testing::Test {
protected:
    ToolRegistry::Tool searchNotes() { return AgentTools::searchNotes(m_stores.hybrid); }
    ToolRegistry::Tool saveNote() { return AgentTools::saveNote(m_stores.notes, m_stores.indexer, m_stores.clock); }
    ToolRegistry::Tool listTranscriptions()
    {
        return AgentTools::listTranscriptions(m_stores.transcriptions);
    }
    // Saving alone would leave the note without an embedding. Indexing the saved record at once
    // lets the semantic half of the search find it as well as the keyword half.
    void addNote(const std::string &id, const std::string &title, const std::string &body)
    {
        const auto now = std::chrono::system_clock::now();
        m_stores.indexer.indexOne(
            m_stores.notes.save(NoteRecord{id, std::nullopt, title, body, now, now, {}}));
    }
    // The caller picks the time because the listing is ordered by it.
    void addTranscription(const std::string &id, const std::string &text, Instant at)
    {
        m_stores.transcriptions.save(
            TranscriptionRecord{id, at, text, std::nullopt, 2.0, "openai", {}, {}});
    }

    test::ChatStores m_stores;
};

// The literals are compared character for character, so even a change of spacing in a schema fails
// here. These texts are what the model reads to decide when and how to call a tool.
TEST_F(AgentToolsTest, SchemasNamesAndDescriptionsAreTheOnesTheModelIsShown)
{
    const auto search = searchNotes();
    EXPECT_EQ(search.name, "search_notes");
    EXPECT_EQ(search.description,
              "Search the user's notes. Combines keyword (FTS5) + semantic (embedding) matching "
              "so queries can phrase the idea differently than the note's wording.");
    EXPECT_EQ(search.parametersJSON, "{\n"
                                     "  \"type\": \"object\",\n"
                                     "  \"properties\": {\n"
                                     "    \"query\": { \"type\": \"string\", \"description\": "
                                     "\"Search query\" },\n"
                                     "    \"limit\": { \"type\": \"integer\", \"default\": 10 }\n"
                                     "  },\n"
                                     "  \"required\": [\"query\"]\n"
                                     "}");
    const auto save = saveNote();
    EXPECT_EQ(save.name, "save_note");
    EXPECT_EQ(save.description, "Create a new note. Returns the created note id.");
    EXPECT_EQ(save.parametersJSON, "{\n"
                                   "  \"type\": \"object\",\n"
                                   "  \"properties\": {\n"
                                   "    \"title\": { \"type\": \"string\" },\n"
                                   "    \"content_markdown\": { \"type\": \"string\" }\n"
                                   "  },\n"
                                   "  \"required\": [\"title\", \"content_markdown\"]\n"
                                   "}");
    const auto list = listTranscriptions();
    EXPECT_EQ(list.name, "list_transcriptions");
    EXPECT_EQ(list.description,
              "List the most recent transcriptions. Useful for recent-dictation recall.");
    EXPECT_EQ(list.parametersJSON, "{\n"
                                   "  \"type\": \"object\",\n"
                                   "  \"properties\": {\n"
                                   "    \"limit\": { \"type\": \"integer\", \"default\": 10 }\n"
                                   "  }\n"
                                   "}");
    // A schema could match its literal and still be malformed; accept checks the syntax without
    // throwing.
    for (const auto &tool : {search, save, list}) {
        EXPECT_TRUE(json::accept(tool.parametersJSON)) << tool.name;
    }
    // Registered in the screen's order, offered sorted by name.
    std::vector<std::string> offered;
    for (const auto &tool : m_stores.registry()->describeForReasoner()) {
        offered.push_back(tool.name);
    }
    EXPECT_EQ(offered,
              (std::vector<std::string>{"list_transcriptions", "save_note", "search_notes"}));
}

// How many rows a call answers, or nothing when it fails.
struct ArgumentCase {
    const char *name;
    const char *arguments;
    // Zero and nothing differ: 0 means a successful call with an empty list, while nullopt means
    // the handler throws.
    std::optional<std::size_t> rows;
};

TEST_F(AgentToolsTest, SearchNotesDecodesItsArgumentsStrictlyAndClampsTheLimit)
{
    // With no notes stored, a valid query is answered with an empty list, not an error.
    EXPECT_EQ(searchNotes().handler(R"({"query":"milk"})"), "[]");
    // Sixty matching notes exceed the cap of 50, so the huge limit case shows the clamp at work
    // and not a shortage of notes.
    for (int i = 0; i < 60; ++i) {
        addNote("n" + std::to_string(i), "Milk " + std::to_string(i), "buy milk");
    }
    // Wrong types are refused, but a number out of range is pulled into 1 to 50: -1 and 0 give 1
    // row, 100000 gives 50. A limit of 3.0 counts as the integer 3 while 2.5 is refused, and null
    // behaves like a missing limit, giving 10.
    const ArgumentCase cases[] = {
        {"no query", "{}", std::nullopt},
        {"null query", R"({"query":null})", std::nullopt},
        {"query that is no text", R"({"query":7})", std::nullopt},
        {"query only", R"({"query":"milk"})", 10},
        {"limit as text", R"({"query":"milk","limit":"3"})", std::nullopt},
        {"fractional limit", R"({"query":"milk","limit":2.5})", std::nullopt},
        {"limit 3", R"({"query":"milk","limit":3})", 3},
        {"limit 3.0", R"({"query":"milk","limit":3.0})", 3},
        {"null limit", R"({"query":"milk","limit":null})", 10},
        {"negative limit", R"({"query":"milk","limit":-1})", 1},
        {"zero limit", R"({"query":"milk","limit":0})", 1},
        {"huge limit", R"({"query":"milk","limit":100000})", 50},
        {"extra members", R"({"query":"milk","limit":2,"folder":"x"})", 2},
        {"an array", R"(["milk"])", std::nullopt},
        {"no JSON", "milk", std::nullopt},
        {"blank query", R"({"query":"   "})", 0},
    };
    const auto tool = searchNotes();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.rows) {
            EXPECT_THROW((void)tool.handler(c.arguments), ToolError);
            continue;
        }
        const auto answer = tool.handler(c.arguments);
        EXPECT_EQ(json::parse(answer).size(), *c.rows) << answer;
        // A parsed null or empty object also has size 0, so the raw text is compared to make sure
        // the answer is an empty array.
        if (*c.rows == 0) {
            EXPECT_EQ(answer, "[]");
        }
    }
}

TEST_F(AgentToolsTest, ListTranscriptionsReadsAnythingUndecodableAsTheDefaultLimit)
{
    const auto start = Instant{std::chrono::seconds{1'700'000'000}};
    // The rows are one minute apart, from t0 the oldest to t59 the newest, which makes the order
    // checked at the end unambiguous.
    for (int i = 0; i < 60; ++i) {
        addTranscription("t" + std::to_string(i), "dictation", start + std::chrono::minutes(i));
    }
    // Unlike the search, this tool needs no argument, so text that is no JSON or a limit of the
    // wrong type falls back to 10 rows instead of throwing. Numbers are still clamped: -1 gives 1
    // and 1000 gives 50.
    const ArgumentCase cases[] = {
        {"empty text", "", 10},
        {"no JSON", "not json", 10},
        {"an array", "[1]", 10},
        {"no limit", "{}", 10},
        {"limit 3", R"({"limit":3})", 3},
        {"limit as text", R"({"limit":"3"})", 10},
        {"negative limit", R"({"limit":-1})", 1},
        {"huge limit", R"({"limit":1000})", 50},
    };
    const auto tool = listTranscriptions();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in this table sets a row count, so the optional can be read without a check.
        EXPECT_EQ(json::parse(tool.handler(c.arguments)).size(), *c.rows);
    }
    // Newest first.
    const auto newest = json::parse(tool.handler(R"({"limit":2})"));
    EXPECT_EQ(newest.at(0).at("id"), "t59");
    EXPECT_EQ(newest.at(1).at("id"), "t58");
}

TEST_F(AgentToolsTest, AnswersAreCompactSortedWithEscapedSlashesAndSecondTimestamps)
{
    // The word tent is in the body, so both match flags come out true. Members appear in
    // alphabetical order, which keeps the text comparable as a whole.
    addNote("n1", "Trip a/b", "Pack the tent");
    EXPECT_EQ(searchNotes().handler(R"({"query":"tent"})"),
              R"([{"id":"n1","matched_lexical":true,"matched_semantic":true,)"
              R"("snippet":"Pack the tent","title":"Trip a\/b"}])");

    // 09:05:07.830 UTC on 4 March 2025: fractions are dropped, not rounded.
    const auto at = DateCodec::parse("2025-03-04 09:05:07.830");
    // Parsing yields an optional; stopping here avoids reading an empty one on the next line.
    ASSERT_TRUE(at);
    addTranscription("t1", "see https://x.org/a", *at);
    EXPECT_EQ(listTranscriptions().handler("{}"),
              R"([{"id":"t1","text":"see https:\/\/x.org\/a","timestamp":"2025-03-04T09:05:07Z"}])");
}

TEST_F(AgentToolsTest, SnippetsAndTextsKeepTheirFirst200Characters)
{
    // A family emoji is seven code points and one character.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91"
                               "\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
    std::string body = "camp ";
    // Five characters of "camp " plus 245 more make 250, well over the limit. The emoji sits at
    // position 100 of the loop, inside the part that is kept.
    for (int i = 0; i < 245; ++i) {
        body += i == 100 ? family : "x";
    }
    std::string expected = "camp ";
    // 5 + 195 = 200 characters, with the emoji counted as one. A cut by code points would count it
    // as seven and lose the last six x, and a cut by bytes would lose more.
    for (int i = 0; i < 195; ++i) {
        expected += i == 100 ? family : "x";
    }
    // The same body goes into both stores, so both tools are held to the same cut.
    addNote("n1", "Camp", body);
    addTranscription("t1", body, std::chrono::system_clock::now());

    const auto hits = json::parse(searchNotes().handler(R"({"query":"camp"})"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.at(0).at("snippet"), expected);
    EXPECT_EQ(json::parse(listTranscriptions().handler("{}")).at(0).at("text"), expected);

    // At ten characters this body is under the limit and must come back unchanged, with nothing
    // appended.
    addNote("n2", "Short", "camp short");
    // Only the first hit is read, so it does not matter whether the longer note is listed behind
    // it.
    const auto shortHit = json::parse(searchNotes().handler(R"({"query":"short"})"));
    EXPECT_EQ(shortHit.at(0).at("snippet"), "camp short");
}

TEST_F(AgentToolsTest, TextThatCannotBeWrittenAnswersAnEmptyList)
{
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte. The note
    // contains the searched word, yet its text cannot be put into JSON, and the call answers an
    // empty list instead of throwing.
    addNote("n1", "Broken", "camp \xC3\x28");
    EXPECT_EQ(searchNotes().handler(R"({"query":"camp"})"), "[]");
}

TEST_F(AgentToolsTest, SaveNoteStoresAnIndexedNoteAndAnswersItsIdAndTitle)
{
    const auto answer = json::parse(saveNote().handler(
        R"({"title":"Groceries","content_markdown":"Buy *oat* milk","extra":1})"));
    // The answer holds the id and title alone; neither the content nor the unknown member "extra"
    // is echoed.
    ASSERT_EQ(answer.size(), 2u);
    const auto id = answer.at("id").get<std::string>();
    ASSERT_TRUE(Uuid::parse(id));
    // Note ids are written in lower case, whereas the chat's conversation and message ids are in
    // upper case. Formatting the parsed id again and comparing catches a change of case.
    EXPECT_EQ(id, Uuid::parse(id)->lowercaseString());
    EXPECT_EQ(answer.at("title"), "Groceries");

    const auto stored = m_stores.notes.find(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, "Groceries");
    EXPECT_EQ(stored->contentMarkdown, "Buy *oat* milk");
    EXPECT_FALSE(stored->folderID);
    EXPECT_FALSE(stored->isDeleted());
    // Found by meaning at once, not only after the next rebuild of the index.
    EXPECT_EQ(m_stores.vectors.count(), 1);
    const auto hits = json::parse(searchNotes().handler(R"({"query":"oat milk groceries"})"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits.at(0).at("matched_semantic").get<bool>());

    // Empty texts are accepted as given.
    EXPECT_NO_THROW((void)saveNote().handler(R"({"title":"","content_markdown":""})"));
}

// Two kinds of failure are kept apart: bad arguments raise ToolError before anything is written,
// while a refusing database lets its PersistenceError through to the caller.
TEST_F(AgentToolsTest, SaveNoteFailuresStoreNothing)
{
    for (const auto *arguments : {R"({"title":"Groceries"})", R"({"content_markdown":"x"})",
                                  R"({"title":1,"content_markdown":"x"})", "[]", ""}) {
        SCOPED_TRACE(arguments);
        EXPECT_THROW((void)saveNote().handler(arguments), ToolError);
    }
    // Deleted notes are counted too, so a note that was saved and then marked as deleted would
    // also be noticed.
    EXPECT_EQ(m_stores.notes.count(IncludeDeleted::Yes), 0);

    // The trigger makes SQLite abort each insert into notes. It is created after the argument
    // cases so that those cannot fail because of it.
    m_stores.exec("CREATE TRIGGER refuse BEFORE INSERT ON notes BEGIN "
                  "SELECT RAISE(ABORT, 'disk is gone'); END");
    EXPECT_THROW((void)saveNote().handler(R"({"title":"a","content_markdown":"b"})"),
                 PersistenceError);
    // No embedding may remain for a note that was never stored.
    EXPECT_EQ(m_stores.vectors.count(), 0);
}

} // namespace
} // namespace sayvelo
