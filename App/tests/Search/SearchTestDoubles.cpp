// The recording search service of the search tests.
#include "SearchTestDoubles.hpp"

#include <stdexcept>

namespace sayvelo::test {

// Records each search and then answers it from the lists the test has set, or throws when that
// search is set to fail. Calls arrive on pool threads while the test reads the records, so one
// mutex guards the records and the held flag. A held search has already been recorded but has not
// yet looked at the fail flags or the lists, so a test can change them up to the release.
std::vector<NoteRecord> FakeSearchServices::searchNotes(const std::string &text, int limit)
{
    std::unique_lock lock(m_mutex);
    m_noteCalls.push_back({text, limit});
    waitWhileHeld(lock);
    if (notesFail) {
        throw std::runtime_error("note search failed");
    }
    return notes;
}

std::vector<TranscriptionRecord> FakeSearchServices::searchDictations(const std::string &text,
                                                                      int limit)
{
    std::unique_lock lock(m_mutex);
    m_dictationCalls.push_back({text, limit});
    waitWhileHeld(lock);
    if (dictationsFail) {
        throw std::runtime_error("dictation search failed");
    }
    return dictations;
}

std::vector<FakeSearchServices::Call> FakeSearchServices::noteCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_noteCalls;
}

std::vector<FakeSearchServices::Call> FakeSearchServices::dictationCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_dictationCalls;
}

void FakeSearchServices::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakeSearchServices::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    // Wakes every waiting search, since the note and the dictation search may both be held.
    m_released.notify_all();
}

void FakeSearchServices::waitWhileHeld(std::unique_lock<std::mutex> &lock)
{
    // Waiting gives up the mutex, which is what lets `release()` and the call getters take it
    // meanwhile. The condition is checked first, so a search that is not held passes straight
    // through, and again on each wake-up.
    m_released.wait(lock, [this] { return !m_held; });
}

NoteRecord note(std::string id, std::string title, std::string content)
{
    NoteRecord record;
    record.id = std::move(id);
    record.title = std::move(title);
    record.contentMarkdown = std::move(content);
    return record;
}

TranscriptionRecord dictation(std::string id, std::string text, Instant timestamp)
{
    TranscriptionRecord record;
    record.id = std::move(id);
    record.text = std::move(text);
    record.timestamp = timestamp;
    // The history row test expects this name in its detail text.
    record.backend = "openai";
    return record;
}

} // namespace sayvelo::test
