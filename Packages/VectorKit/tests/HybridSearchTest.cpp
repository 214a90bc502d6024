// Fusing the full-text and semantic legs of a note search.
#include <VectorKit/HybridSearch.hpp>

#include "SemanticSearchFixture.hpp"

#include <Core/Log.hpp>
#include <Core/ThreadPool.hpp>
#include <TestSupport/Wait.hpp>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>

namespace sayvelo {
namespace {

// Runs note searches that rank by full text and by vector nearness, then merges the two rankings
// into one scored list. The fixture supplies the notes, vectors and a scripted embedder; a test
// chooses the lexical order by the order it adds notes, and the semantic order by the angle of
// each stored vector. Dropping a table makes one leg fail while the other carries on. The match
// flags on each result tell which leg found it.
class HybridSearchTest : public testing::Test, protected test::SemanticSearchFixture {
protected:
    // Declared before m_search, which is handed the pool: members are built in this order and
    // destroyed in reverse, so the pool outlives the search.
    ThreadPool m_pool{2};
    // 60 is added to each one-based rank, which makes first place worth 1/61; 0.3 is the cosine
    // threshold for semantic hits.
    HybridSearch m_search{m_notes, m_vectors, m_embedder, 60, 0.3f, m_pool};

    // A unit vector whose cosine with (1, 0) falls as `rank` grows.
    static Vector atRank(int rank) { return {std::cos(0.05f * rank), std::sin(0.05f * rank)}; }

    static std::vector<std::string> ids(const std::vector<HybridSearch::Result> &results)
    {
        std::vector<std::string> out;
        for (const auto &r : results) {
            out.push_back(r.record.id);
        }
        return out;
    }
};

TEST_F(HybridSearchTest, BlankQueryOrNoLimitTouchesNothing)
{
    addNote("a", "alpha");
    EXPECT_TRUE(m_search.search(" \n ", 8).empty());
    EXPECT_TRUE(m_search.search("alpha", 0).empty());
    EXPECT_TRUE(m_search.search("alpha", -5).empty());
    // The note does match "alpha", so the empty results above come from the limits, and the query
    // was not even embedded.
    EXPECT_TRUE(m_embedder.asked().empty());
}

TEST_F(HybridSearchTest, WithoutAQueryVectorTheLexicalListStands)
{
    addNote("old", "alpha one");
    addNote("new", "alpha two");
    // No vector is set for "alpha", so the ranking rests on the full-text leg alone, where the
    // note added later comes first.
    const auto results = m_search.search("  alpha ", 8);
    ASSERT_EQ(ids(results), (std::vector<std::string>{"new", "old"}));
    EXPECT_DOUBLE_EQ(results[0].score, 1.0 / 61);
    EXPECT_DOUBLE_EQ(results[1].score, 1.0 / 62);
    EXPECT_TRUE(results[1].matchedLexical);
    EXPECT_FALSE(results[1].matchedSemantic);
    // The embedder receives the query with its padding already trimmed.
    EXPECT_EQ(m_embedder.asked(), std::vector<std::string>{"alpha"});
}

TEST_F(HybridSearchTest, ReciprocalRanksAddUpAcrossBothLegs)
{
    // n0 is newest, so lexical positions follow the names; n0's vector misses the threshold.
    for (int i = 9; i >= 0; --i) {
        addNote("n" + std::to_string(i), "alpha");
    }
    // Has no "alpha" in its text, so only the semantic leg can find it.
    addNote("y", "unrelated");
    m_embedder.set("alpha", {1, 0});
    m_vectors.upsert("y", atRank(0));
    for (int i = 1; i <= 9; ++i) {
        m_vectors.upsert("n" + std::to_string(i), atRank(i));
    }
    m_vectors.upsert("n0", {0, 1});

    // Each of n1 to n9 holds the same rank in both lists, because n0 leads the lexical one and y
    // the semantic one. So n1 scores 2/62 and n9, tenth in both, 2/70, about 0.029. That still
    // beats the 1/61, about 0.016, of n0 and y, which take the last two places.
    const auto results = m_search.search("alpha", 11);
    ASSERT_EQ(results.size(), 11u);
    EXPECT_EQ(results[7].record.id, "n8");
    EXPECT_EQ(results[8].record.id, "n9") << "position 9 in both lists beats first place in one";
    EXPECT_DOUBLE_EQ(results[8].score, 2.0 / 70);
    EXPECT_TRUE(results[8].matchedLexical && results[8].matchedSemantic);
    for (const auto &tied : {results[9], results[10]}) {
        EXPECT_DOUBLE_EQ(tied.score, 1.0 / 61);
    }
    EXPECT_EQ(m_search.search("alpha", INT_MAX).size(), 11u)
        << "a huge limit is clamped, not overflowed";
}

TEST_F(HybridSearchTest, AFailingLexicalLegLeavesTheSemanticHits)
{
    addNote("a", "alpha");
    addNote("b", "beta");
    m_embedder.set("alpha", {1, 0});
    m_vectors.upsert("b", atRank(0));
    m_vectors.upsert("a", atRank(3));
    // With the full-text table gone the lexical leg throws, although note "a" contains the query
    // word.
    m_database.writer().write([](SQLite::Database &db) { db.exec("DROP TABLE notes_fts"); });
    LogCapture capture;
    const auto results = m_search.search("alpha", 8);
    ASSERT_EQ(ids(results), (std::vector<std::string>{"b", "a"}));
    // Note "a" is second by cosine and gets nothing for its text, hence a single 1/62.
    EXPECT_DOUBLE_EQ(results[1].score, 1.0 / 62);
    EXPECT_FALSE(results[0].matchedLexical);
    EXPECT_TRUE(capture.contains("lexical leg failed: <private>")) << capture.joined();
}

TEST_F(HybridSearchTest, AFailingSemanticLegIsLoggedAndLeavesTheLexicalHits)
{
    addNote("old", "alpha one");
    addNote("new", "alpha two");
    // A query vector is needed here so that the semantic leg goes on to read the dropped table.
    m_embedder.set("alpha", {1, 0});
    m_database.writer().write([](SQLite::Database &db) { db.exec("DROP TABLE note_embeddings"); });
    LogCapture capture;
    const auto results = m_search.search("alpha", 8);
    ASSERT_EQ(ids(results), (std::vector<std::string>{"new", "old"}));
    EXPECT_FALSE(results[0].matchedSemantic);
    EXPECT_TRUE(capture.contains("semantic leg failed: <private>")) << capture.joined();
    EXPECT_FALSE(capture.contains("lexical leg failed")) << capture.joined();
}

// The screens and the agent search from a worker of the pool the semantic leg goes to: with
// every worker busy searching, the search must still end rather than wait on its own leg.
TEST_F(HybridSearchTest, SearchesFromTheOnlyWorkerOfItsPool)
{
    addNote("a", "alpha");
    m_embedder.set("alpha", {1, 0});
    m_vectors.upsert("a", {1, 0});
    ThreadPool single(1);
    const HybridSearch search(m_notes, m_vectors, m_embedder, 60, 0.3f, single);
    std::atomic<bool> done = false;
    std::vector<HybridSearch::Result> results;
    single.post([&] {
        results = search.search("alpha", 8);
        // Set after the results are stored, so once the test thread reads true it also sees the
        // complete list.
        done = true;
    });
    ASSERT_TRUE(test::eventually([&] { return done.load(); }));
    ASSERT_EQ(ids(results), std::vector<std::string>{"a"});
    // Both flags show that the semantic leg really ran and was not skipped to avoid the wait.
    EXPECT_TRUE(results[0].matchedLexical && results[0].matchedSemantic);
}

TEST_F(HybridSearchTest, DeletedNotesFoundByMeaningAreLeftOut)
{
    addNote("live", "beta");
    addNote("soft", "beta");
    addNote("hard", "beta");
    m_embedder.set("alpha", {1, 0});
    // All three vectors equal the query's and no note contains "alpha", so deletion is the only
    // thing that can separate them.
    for (const char *id : {"live", "soft", "hard"}) {
        m_vectors.upsert(id, {1, 0});
    }
    m_notes.softDelete("soft", m_clock.now());
    m_notes.hardDelete("hard");
    EXPECT_EQ(ids(m_search.search("alpha", 8)), std::vector<std::string>{"live"});
}

} // namespace
} // namespace sayvelo
