// Real SQLite stores, the semantic index and manual time for the notes screen's tests.
#pragma once

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <PersistenceKit/AttributedText.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/FoldersStore.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <TestSupport/TempDir.hpp>
#include <VectorKit/DeterministicEmbedder.hpp>
#include <VectorKit/SemanticIndexer.hpp>
#include <VectorKit/VectorStore.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace sayvelo::test {

/// Text of one run without intents.
inline AttributedText plainText(std::string text)
{
    AttributedText result;
    result.runs.push_back(AttributedRun{std::move(text), InlinePresentationIntent::None,
                                        std::nullopt, std::nullopt});
    return result;
}

/// One database file with the notes, folders and vector stores over it. The pool is the last
/// member, so its work ends before the stores go.
struct NotesFixture {
    NotesFixture() { indexer.prepare(); }

    /// Saves a note one second after the previous one, so the list order is the save order.
    NoteRecord addNote(const std::string &id, const std::string &title,
                       const std::string &markdown = {},
                       std::optional<std::string> folder = std::nullopt)
    {
        clock.advance(std::chrono::seconds(1));
        return notes.save(
            NoteRecord{id, std::move(folder), title, markdown, clock.now(), clock.now(), {}});
    }
    FolderRecord addFolder(const std::string &id, std::optional<std::string> parent,
                           const std::string &name, int sortOrder = 0)
    {
        return folders.save(FolderRecord{id, std::move(parent), name, sortOrder, clock.now(), {}});
    }

    TempDir dir;
    ManualClock clock;
    Database database{dir.file("tolvane.sqlite")};
    NotesStore notes{database, clock};
    FoldersStore folders{database};
    VectorStore vectors{database, "note_embeddings", clock};
    DeterministicEmbedder embedder{64};
    SemanticIndexer indexer{notes, vectors, embedder};
    ManualMainQueue queue;
    ThreadPool pool{2};
};

} // namespace sayvelo::test
