// A real database with notes, a vector store and an embedder whose vectors the test chooses.
#pragma once

#include <VectorKit/Embedder.hpp>
#include <VectorKit/VectorStore.hpp>

#include <Core/ManualClock.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <TestSupport/TempDir.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sayvelo::test {

/// Gives the vector set for a text, records every text it is asked for. Any thread.
class ScriptedEmbedder final : public Embedder {
public:
    explicit ScriptedEmbedder(int dimension = 2) : m_dimension(dimension) {}

    void set(const std::string &text, Vector vector)
    {
        std::lock_guard lock(m_mutex);
        m_vectors[text] = std::move(vector);
    }
    std::optional<Vector> embed(std::string_view text) const override
    {
        std::lock_guard lock(m_mutex);
        m_asked.emplace_back(text);
        const auto found = m_vectors.find(std::string(text));
        return found == m_vectors.end() ? std::nullopt : std::optional<Vector>(found->second);
    }
    int dimension() const override { return m_dimension; }
    std::vector<std::string> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    int m_dimension;
    mutable std::mutex m_mutex;
    std::map<std::string, Vector> m_vectors;
    mutable std::vector<std::string> m_asked;
};

class SemanticSearchFixture {
protected:
    SemanticSearchFixture()
        : m_database(m_dir.file("tolvane.sqlite")), m_notes(m_database, m_clock),
          m_vectors(m_database, "note_embeddings", m_clock)
    {
        m_vectors.ensureSchema(2);
    }

    /// Saves a note one second after the previous one, so later notes list first.
    NoteRecord addNote(const std::string &id, const std::string &title,
                       const std::string &body = "")
    {
        m_clock.advance(std::chrono::seconds(1));
        return m_notes.save(
            NoteRecord{id, std::nullopt, title, body, m_clock.now(), m_clock.now(), std::nullopt});
    }

    TempDir m_dir;
    ManualClock m_clock;
    Database m_database;
    NotesStore m_notes;
    VectorStore m_vectors;
    ScriptedEmbedder m_embedder;
};

} // namespace sayvelo::test
