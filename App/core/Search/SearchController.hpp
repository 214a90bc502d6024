// The search sheet's state: the query, the debounced searches and the hits they publish.
#pragma once

#include "Shell/ShellModel.hpp"

#include <PersistenceKit/NoteRecord.hpp>
#include <PersistenceKit/TranscriptionRecord.hpp>

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/WeakToken.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class MainQueue;
class SearchServices;
class ThreadPool;

/// Searches notes and dictations as the user types: each change of the query cancels the
/// pending search and, 0.12 s later on the clock, runs both searches on the pool (8 hits each,
/// trimmed text); only the newest search publishes, both lists in one step. A blank query
/// clears the hits at once and searches nothing. Picking a hit (or Return) navigates once and
/// then asks to close. Main thread only; owned by its sheet for one presentation.
class SearchController {
public:
    static constexpr auto kDebounce = std::chrono::milliseconds(120);
    static constexpr int kLimit = 8;

    /// The services are shared with the searches still running on the pool, which may end
    /// after the sheet has closed.
    SearchController(std::shared_ptr<SearchServices> services, ThreadPool &pool,
                     MainQueue &mainQueue, Clock &clock);
    ~SearchController();
    SearchController(const SearchController &) = delete;
    SearchController &operator=(const SearchController &) = delete;

    /// Called once per pick, before `onClose`.
    std::function<void(const NavigationTarget &)> onNavigate;
    /// The sheet should close (after a pick, Return or Close).
    std::function<void()> onClose;
    /// The hits changed.
    std::function<void()> onHitsChanged;

    const std::string &query() const { return m_query; }
    /// The text of the field changed (as typed, not trimmed).
    void setQuery(std::string query);

    const std::vector<NoteRecord> &noteHits() const { return m_noteHits; }
    const std::vector<TranscriptionRecord> &transcriptionHits() const
    {
        return m_transcriptionHits;
    }
    /// True while either list has hits: the sheet shows them instead of its empty state.
    bool hasHits() const { return !m_noteHits.empty() || !m_transcriptionHits.empty(); }
    /// The empty state's title and subtitle for the query as typed.
    std::string emptyTitle() const;
    std::string emptySubtitle() const;

    /// Return: the first note, else the first dictation shown now, else nothing; then close.
    void commitFirstResult();
    /// A click on a hit: navigate to it, then close.
    void pick(const NavigationTarget &target);
    /// The Close button.
    void close();

private:
    void startSearch(std::uint64_t generation, std::string text);
    void publish(std::vector<NoteRecord> notes, std::vector<TranscriptionRecord> dictations);

    std::shared_ptr<SearchServices> m_services;
    ThreadPool &m_pool;
    MainQueue &m_mainQueue;
    Clock &m_clock;
    std::string m_query;
    std::vector<NoteRecord> m_noteHits;
    std::vector<TranscriptionRecord> m_transcriptionHits;
    // Raised by every change of the query; a search publishes only while it still matches.
    std::uint64_t m_generation = 0;
    std::optional<Clock::TimerId> m_pendingTimer;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
