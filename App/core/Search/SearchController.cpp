// Debounced, cancellable searches of the search sheet.
#include "Search/SearchController.hpp"

#include "Search/SearchServices.hpp"

#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <Core/UnicodeText.hpp>

#include <memory>
#include <utility>

namespace sayvelo {
namespace {

// Filled on the main queue as each search answers; published once both have.
struct SearchResults {
    // No value means this search has not answered yet, while an empty list is an answer without
    // hits. finishIfComplete depends on the difference.
    std::optional<std::vector<NoteRecord>> notes;
    std::optional<std::vector<TranscriptionRecord>> dictations;
};

} // namespace

SearchController::SearchController(std::shared_ptr<SearchServices> services, ThreadPool &pool,
                                   MainQueue &mainQueue, Clock &clock)
    : m_services(std::move(services)), m_pool(pool), m_mainQueue(mainQueue), m_clock(clock)
{
}

SearchController::~SearchController()
{
    // Cancelling drops a timer that is still waiting; a callback already posted to the main queue
    // is stopped by its token instead.
    if (m_pendingTimer) {
        m_clock.cancel(*m_pendingTimer);
    }
}

void SearchController::setQuery(std::string query)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (query == m_query) {
        return;
    }
    m_query = std::move(query);
    // Raised for a blank query too, so that a search still running for the old text cannot bring
    // its hits back after they were cleared.
    ++m_generation;
    if (m_pendingTimer) {
        m_clock.cancel(*m_pendingTimer);
        m_pendingTimer.reset();
    }
    auto text = unicode::trimmed(m_query);
    if (text.empty()) {
        publish({}, {});
        return;
    }
    // With changes at 0 ms and 80 ms, the first timer is cancelled and a single search starts
    // about 200 ms in. The timer callback only posts to the main queue, which it holds by
    // reference so that it need not read a member through this.
    m_pendingTimer = m_clock.schedule(
        kDebounce, [&queue = m_mainQueue, token = m_tokens.token(), this,
                    generation = m_generation, text = std::move(text)]() mutable {
            queue.post([token, this, generation, text = std::move(text)]() mutable {
                // The token is tested first because m_generation is read through this. The
                // generation stops a callback that was already posted when a newer query cancelled
                // its timer.
                if (token.isAlive() && generation == m_generation) {
                    m_pendingTimer.reset();
                    startSearch(generation, std::move(text));
                }
            });
        });
}

// The two searches run independently and share results, which is touched only on the main queue
// and so needs no lock. The first reply finds the other list missing and publishes nothing; the
// second publishes both, unless the query has changed since.
void SearchController::startSearch(std::uint64_t generation, std::string text)
{
    auto results = std::make_shared<SearchResults>();
    auto finishIfComplete = [this, token = m_tokens.token(), generation, results] {
        if (!token.isAlive() || !results->notes || !results->dictations ||
            generation != m_generation) {
            return;
        }
        publish(std::move(*results->notes), std::move(*results->dictations));
    };
    // A failing search only empties its own group.
    m_pool.postTaskAndReply(
        [services = m_services, text] {
            // An exception becomes an empty list so that the reply still fills its slot; otherwise
            // the other group's hits would never be published.
            try {
                return services->searchNotes(text, kLimit);
            } catch (...) {
                return std::vector<NoteRecord>{};
            }
        },
        m_mainQueue,
        [results, finishIfComplete](std::vector<NoteRecord> notes) {
            results->notes = std::move(notes);
            finishIfComplete();
        });
    m_pool.postTaskAndReply(
        [services = m_services, text] {
            try {
                return services->searchDictations(text, kLimit);
            } catch (...) {
                return std::vector<TranscriptionRecord>{};
            }
        },
        m_mainQueue,
        [results, finishIfComplete](std::vector<TranscriptionRecord> dictations) {
            results->dictations = std::move(dictations);
            finishIfComplete();
        });
}

void SearchController::publish(std::vector<NoteRecord> notes,
                               std::vector<TranscriptionRecord> dictations)
{
    if (notes == m_noteHits && dictations == m_transcriptionHits) {
        return;
    }
    // Both lists are stored before the callback runs, so that it reads a pair from the same
    // search.
    m_noteHits = std::move(notes);
    m_transcriptionHits = std::move(dictations);
    if (onHitsChanged) {
        onHitsChanged();
    }
}

std::string SearchController::emptyTitle() const
{
    return m_query.empty() ? "Type to search" : "No matches";
}

std::string SearchController::emptySubtitle() const
{
    return m_query.empty() ? "Notes, dictations — combined lexical + semantic search."
                           : "Try a different phrase.";
}

void SearchController::commitFirstResult()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Works on the hits published so far and does not wait for a pending or running search.
    if (!m_noteHits.empty()) {
        pick({NavigationTarget::Kind::Note, m_noteHits.front().id});
    } else if (!m_transcriptionHits.empty()) {
        pick({NavigationTarget::Kind::Transcription, m_transcriptionHits.front().id});
    } else {
        close();
    }
}

void SearchController::pick(const NavigationTarget &target)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (onNavigate) {
        onNavigate(target);
    }
    // Kept last, so that pick does not use the controller again once onClose has run.
    close();
}

void SearchController::close()
{
    if (onClose) {
        onClose();
    }
}

} // namespace sayvelo
