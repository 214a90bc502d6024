// Semantic index maintenance.
#include "VectorKit/SemanticIndexer.hpp"

#include "VectorKit/Embedder.hpp"
#include "VectorKit/VectorStore.hpp"

#include <PersistenceKit/NotesStore.hpp>

namespace sayvelo {
namespace {

// Keeps stored vectors in step with notes: title and body are joined into one text, the embedder
// turns that into a vector, and the store saves it under the note's id. `rebuildAll` prepares the
// table, then sends the listed notes, at most `kRebuildLimit`, through `indexOne`. Store
// exceptions in `indexOne` and `drop` are logged and go no further, so one failed write does not
// end a rebuild.
constexpr std::int64_t kRebuildLimit = 100000;

std::string textOf(const NoteRecord &note)
{
    if (note.title.empty()) {
        return note.contentMarkdown;
    }
    if (note.contentMarkdown.empty()) {
        return note.title;
    }
    return note.title + "\n\n" + note.contentMarkdown;
}

} // namespace

SemanticIndexer::SemanticIndexer(NotesStore &notes, VectorStore &vectors, const Embedder &embedder)
    : m_notes(notes), m_vectors(vectors), m_embedder(embedder), m_log(Log::make("SemanticIndexer"))
{
}

void SemanticIndexer::prepare()
{
    m_vectors.ensureSchema(m_embedder.dimension());
}

void SemanticIndexer::indexOne(const NoteRecord &note)
{
    const auto vector = m_embedder.embed(textOf(note));
    // Without a vector the store is not touched.
    if (!vector) {
        return;
    }
    try {
        m_vectors.upsert(note.id, *vector);
    } catch (const std::exception &error) {
        m_log->error("indexOne failed for {}: {}", Private{note.id},
                     Private{std::string(error.what())});
    }
}

void SemanticIndexer::drop(const std::string &id)
{
    try {
        m_vectors.remove(id);
    } catch (const std::exception &error) {
        m_log->error("drop failed for {}: {}", Private{id}, Private{std::string(error.what())});
    }
}

void SemanticIndexer::rebuildAll(const Progress &progress)
{
    // Must precede the upserts: `ensureSchema` may create or empty the table.
    prepare();
    const auto notes = m_notes.list(std::nullopt, kRebuildLimit);
    const int total = static_cast<int>(notes.size());
    if (progress) {
        progress(0, total);
    }
    for (int i = 0; i < total; ++i) {
        indexOne(notes[static_cast<std::size_t>(i)]);
        // Counts notes handled, failed ones included: two notes report 0, 1, 2.
        if (progress) {
            progress(i + 1, total);
        }
    }
}

} // namespace sayvelo
