// The search sheet's searches over the application's stores.
#include "Search/SearchServices.hpp"

#include <PersistenceKit/TranscriptionsStore.hpp>
#include <VectorKit/HybridSearch.hpp>

namespace sayvelo {

// Forwards both searches to the borrowed stores with text and limit unchanged, and catches
// nothing, so an exception from either reaches the caller.
std::vector<NoteRecord> StoreSearchServices::searchNotes(const std::string &text, int limit)
{
    std::vector<NoteRecord> notes;
    // Taking each result by reference lets its record be moved out, and the hits keep their order.
    for (auto &result : m_notes.search(text, limit)) {
        notes.push_back(std::move(result.record));
    }
    return notes;
}

std::vector<TranscriptionRecord> StoreSearchServices::searchDictations(const std::string &text,
                                                                       int limit)
{
    return m_transcriptions.search(text, limit);
}

} // namespace sayvelo
