// Keeps the note vectors in step with the notes.
#pragma once

#include <Core/Log.hpp>

#include <functional>
#include <string>

namespace sayvelo {

class Embedder;
class NotesStore;
class VectorStore;
struct NoteRecord;

/// Prepares the vector table for the embedder's dimension, embeds single notes on request,
/// removes a note's vector and re-embeds every live note. Any thread; holds no mutable state.
/// Borrows the notes store, the vector store and the embedder, which must outlive it.
class SemanticIndexer {
public:
    /// Called with (notes done, notes in total) on the rebuilding thread.
    using Progress = std::function<void(int done, int total)>;

    SemanticIndexer(NotesStore &notes, VectorStore &vectors, const Embedder &embedder);

    /// Creates the vector table when missing and empties it when the stored vectors have
    /// another dimension. Database errors pass on as `PersistenceError`.
    void prepare();
    /// Embeds the note's title and body and stores the vector. A text that yields no vector
    /// changes nothing; a storage failure is logged, never thrown.
    void indexOne(const NoteRecord &note);
    /// Removes the note's vector; a failure is logged, never thrown.
    void drop(const std::string &id);
    /// `prepare`, then embeds every live note (most recently changed first), reporting progress
    /// before the first and after each note. Errors of `prepare` and of listing the notes pass
    /// on; a note that fails to index does not stop the rebuild. Vectors of notes not listed
    /// stay.
    void rebuildAll(const Progress &progress = {});

private:
    NotesStore &m_notes;
    VectorStore &m_vectors;
    const Embedder &m_embedder;
    Logger m_log;
};

} // namespace sayvelo
