// A search service that records its calls and answers from lists the test sets.
#pragma once

#include <Search/SearchServices.hpp>

#include <Core/AppClock.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace sayvelo::test {

/// Answers every search with the lists set on it; either leg can be made to throw, and both can
/// be held until `release()`. Any thread; serialises internally.
class FakeSearchServices final : public SearchServices {
public:
    struct Call {
        std::string text;
        int limit;
    };

    std::vector<NoteRecord> notes;
    std::vector<TranscriptionRecord> dictations;
    bool notesFail = false;
    bool dictationsFail = false;

    std::vector<NoteRecord> searchNotes(const std::string &text, int limit) override;
    std::vector<TranscriptionRecord> searchDictations(const std::string &text, int limit) override;

    std::vector<Call> noteCalls() const;
    std::vector<Call> dictationCalls() const;
    /// Searches wait in the service until `release()`.
    void hold();
    void release();

private:
    void waitWhileHeld(std::unique_lock<std::mutex> &lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    std::vector<Call> m_noteCalls;
    std::vector<Call> m_dictationCalls;
};

NoteRecord note(std::string id, std::string title, std::string content = {});
TranscriptionRecord dictation(std::string id, std::string text, Instant timestamp = {});

} // namespace sayvelo::test
