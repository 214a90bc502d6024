// Keeping note vectors in step with the notes.
#include <VectorKit/SemanticIndexer.hpp>

#include "SemanticSearchFixture.hpp"

#include <Core/Log.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Turns notes into vectors, one at a time or in a full rebuild, and checks what lands in the
// vector table. The indexer reads from the note store, asks the scripted embedder and writes to
// the vector store, all held by the fixture base, which is built before the indexer that uses
// them.
class SemanticIndexerTest : public testing::Test, protected test::SemanticSearchFixture {
protected:
    SemanticIndexer m_indexer{m_notes, m_vectors, m_embedder};
};

TEST_F(SemanticIndexerTest, EmbedsTitleAndBodyAndSkipsEmptyNotes)
{
    m_embedder.set("Groceries", {1, 0});
    // The embedder is keyed by the exact text: title, blank line, body. A note without a body is
    // embedded as its title alone.
    m_embedder.set("Plan\n\nbuy milk", {0, 1});
    m_indexer.indexOne(addNote("a", "Groceries"));
    m_indexer.indexOne(addNote("b", "Plan", "buy milk"));
    EXPECT_EQ(m_vectors.count(), 2);

    LogCapture capture;
    m_indexer.indexOne(addNote("a", "", ""));
    // The 0.9 threshold shuts out "b", whose vector is at a right angle to this one.
    EXPECT_EQ(m_vectors.search({1, 0}, 5, 0.9f).at(0).id, "a")
        << "an empty note keeps its old vector";
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(m_embedder.asked(), (std::vector<std::string>{"Groceries", "Plan\n\nbuy milk", ""}));
}

TEST_F(SemanticIndexerTest, RebuildReportsProgressAndIndexesLiveNotesOnly)
{
    std::vector<std::pair<int, int>> progress;
    const auto record = [&](int done, int total) { progress.emplace_back(done, total); };
    m_indexer.rebuildAll(record);
    // Even with no notes, progress is reported once.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}}));

    for (const char *id : {"n1", "n2", "n3", "gone"}) {
        m_embedder.set(id, {1, 1});
        addNote(id, id);
    }
    m_notes.softDelete("gone", m_clock.now());
    progress.clear();
    m_indexer.rebuildAll(record);
    // One report comes before any work and one after each note; the deleted note is missing from
    // the total as well.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(m_vectors.count(), 3);
}

TEST_F(SemanticIndexerTest, ADimensionChangeEmptiesTheTableBeforeTheRebuild)
{
    // Three components, while the embedder below yields two.
    m_vectors.upsert("stale", {1, 2, 3});
    addNote("live", "live");
    m_embedder.set("live", {1, 0});
    m_indexer.rebuildAll();
    // A threshold of -1 admits any cosine, so a single hit means the stale row is gone and not
    // merely filtered out.
    const auto all = m_vectors.search({1, 0}, 10, -1.0f);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, "live");
}

TEST_F(SemanticIndexerTest, FailuresOfTheVectorStoreAreLoggedNotThrown)
{
    VectorStore missing(m_database, "no_such_table", m_clock);
    SemanticIndexer broken(m_notes, missing, m_embedder);
    // Gives the note a vector, so that indexOne gets as far as the failing write.
    m_embedder.set("n", {1, 0});
    LogCapture capture;
    EXPECT_NO_THROW(broken.drop("n"));
    EXPECT_NO_THROW(broken.indexOne(addNote("n", "n")));
    EXPECT_TRUE(capture.contains("drop failed for <private>: <private>")) << capture.joined();
    EXPECT_TRUE(capture.contains("indexOne failed for <private>")) << capture.joined();
}

} // namespace
} // namespace sayvelo
