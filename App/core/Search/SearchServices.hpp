// What the search sheet searches: notes by meaning and words, dictations by words.
#pragma once

#include <PersistenceKit/NoteRecord.hpp>
#include <PersistenceKit/TranscriptionRecord.hpp>

#include <string>
#include <vector>

namespace sayvelo {

class HybridSearch;
class TranscriptionsStore;

/// The two searches behind the search sheet. Both block and are called on worker threads,
/// possibly at the same time; either may throw, which the caller treats as no hits.
class SearchServices {
public:
    virtual ~SearchServices() = default;
    /// At most `limit` notes, best first.
    virtual std::vector<NoteRecord> searchNotes(const std::string &text, int limit) = 0;
    /// At most `limit` dictations, newest first.
    virtual std::vector<TranscriptionRecord> searchDictations(const std::string &text,
                                                              int limit) = 0;
};

/// The application's searches: the hybrid note search (only each hit's note is kept) and the
/// full-text search of the transcriptions store. Any thread; borrows both, which must outlive it.
class StoreSearchServices final : public SearchServices {
public:
    StoreSearchServices(const HybridSearch &notes, TranscriptionsStore &transcriptions)
        : m_notes(notes), m_transcriptions(transcriptions)
    {
    }

    std::vector<NoteRecord> searchNotes(const std::string &text, int limit) override;
    std::vector<TranscriptionRecord> searchDictations(const std::string &text, int limit) override;

private:
    const HybridSearch &m_notes;
    TranscriptionsStore &m_transcriptions;
};

} // namespace sayvelo
