// The search sheet's controller over real SQLite stores with full-text and semantic search.
#include <Search/SearchController.hpp>
#include <Search/SearchServices.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <TestSupport/TempDir.hpp>
#include <VectorKit/DeterministicEmbedder.hpp>
#include <VectorKit/HybridSearch.hpp>
#include <VectorKit/SemanticIndexer.hpp>
#include <VectorKit/VectorStore.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

// Runs one query through the whole search path on a temporary database file: notes are saved and
// indexed, dictations are saved, and the controller searches both through the store-backed
// service. The stores and the vector table share one database. Time and the main queue are manual,
// so the test moves the clock past the debounce and then runs the queue until the pool's answer
// arrives. The vector index has to be prepared before notes are indexed.
TEST(SearchIntegration, FindsLiveNotesAndDictationsInTheDatabaseFile)
{
    test::TempDir folder;
    ManualClock clock;
    Database database(folder.file("tolvane.sqlite"));
    NotesStore notes(database, clock);
    TranscriptionsStore transcriptions(database);
    VectorStore vectors(database, "note_embeddings", clock);
    DeterministicEmbedder embedder(64);
    SemanticIndexer indexer(notes, vectors, embedder);
    indexer.prepare();
    ThreadPool pool(2);
    // Shares the pool with the controller below.
    HybridSearch hybrid(notes, vectors, embedder, 60, 0.3f, pool);

    // Saves a note and then indexes the record that the store returns. The clock moves on first,
    // so no two notes get the same time.
    auto addNote = [&](const char *id, const char *title, const char *body) {
        clock.advance(1s);
        indexer.indexOne(
            notes.save(NoteRecord{id, std::nullopt, title, body, clock.now(), clock.now(), {}}));
    };
    addNote("garden", "Garden plans", "Plant tomatoes and basil in April.");
    addNote("budget", "Quarterly budget", "Numbers for the board.");
    addNote("old", "Old tomatoes", "Tomatoes from last year.");
    // Deleted after it was indexed, and the indexer is not told. The search itself has to leave
    // this note out even though its text matches.
    notes.softDelete("old", clock.now());
    auto addDictation = [&](const char *id, const char *text, int minutesAgo) {
        transcriptions.save(TranscriptionRecord{id, clock.now() - std::chrono::minutes(minutesAgo),
                                                text, std::nullopt, 3.0, "openai", {}, {}});
    };
    addDictation("t1", "Remember to water the tomatoes", 10);
    addDictation("t2", "Call the bank about the loan", 5);

    auto services = std::make_shared<StoreSearchServices>(hybrid, transcriptions);
    ManualMainQueue queue;
    SearchController controller(services, pool, queue, clock);
    // The blanks and the line break around the word must not keep it from matching.
    controller.setQuery("  tomatoes\n");
    clock.advance(SearchController::kDebounce);
    ASSERT_TRUE(queue.runUntil([&] { return controller.hasHits(); }));

    ASSERT_FALSE(controller.noteHits().empty());
    // "garden" is the only live note whose text contains the word, so it has to rank first. Other
    // live notes may follow it, which is why the number of note hits is not checked.
    EXPECT_EQ(controller.noteHits().front().id, "garden");
    for (const auto &note : controller.noteHits()) {
        EXPECT_NE(note.id, "old");
    }
    // Here the number is exact: only "t1" contains the word, and "t2" must not appear.
    ASSERT_EQ(controller.transcriptionHits().size(), 1u);
    EXPECT_EQ(controller.transcriptionHits().front().id, "t1");
}

} // namespace
} // namespace sayvelo
