// Keeps the local notes, folders and transcriptions in step with the backend for the signed-in
// account.
#pragma once

#include "SyncKit/AuthSession.hpp"
#include "SyncKit/RemoteSink.hpp"
#include "SyncKit/SubscriptionBackend.hpp"
#include "SyncKit/SyncStatus.hpp"
#include "SyncKit/Syncable.hpp"

#include <Core/Assert.hpp>
#include <Core/Channel.hpp>
#include <Core/Clock.hpp>
#include <Core/Log.hpp>
#include <Core/Mutex.hpp>
#include <Core/ThreadPool.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace sayvelo {

class Database;
class StatusFeed;

/// Pushes the rows that wait locally, applies the changes the backend announces while this
/// device listens, and publishes its status. Never downloads existing remote rows.
///
/// A push pass stamps the bound account's id (lower case) on rows that have no owner yet, then
/// for each table in the given order sends its waiting rows (one batch) and its waiting deletes,
/// and marks what the backend accepted. Passes never overlap (a pass mutex); the engine's state
/// lock is never held across the database, the network or a subscription. Debounced passes
/// (`scheduleFlush`) and the periodic pass every 30 s wait on the injected clock and run on the
/// pool; a new `scheduleFlush` replaces a waiting debounce but never cancels a pass in flight.
/// While bound with a subscription backend, one pump thread per table applies its realtime
/// events; a remote row whose folder has not arrived yet is kept and applied once it has. A pump
/// the kernel refuses is logged, and its table's subscription waits for the next bind.
/// Any thread; serialises internally. Owned by the composition root; borrows the database, the
/// sink, the subscription backend, the clock and the pool, which must outlive it.
class SyncEngine {
public:
    using Status = SyncStatus;
    static constexpr std::chrono::seconds kPeriodicInterval{30};

    /// `tables` are pushed in this order (see `makeSyncedTables`); `subscriptions` may be null,
    /// and then the engine pushes but never listens.
    SyncEngine(Database &database, std::vector<std::unique_ptr<Syncable>> tables, RemoteSink &sink,
               SubscriptionBackend *subscriptions, Clock &clock, ThreadPool &pool);
    /// Stops everything and waits for passes and pumps to end (an upload under way is aborted).
    ~SyncEngine();
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    /// Binds the engine to `session` (starting it if needed) and runs a pass; returns when that
    /// pass has ended. For another account every subscription is opened afresh; for the account
    /// already bound (a token refresh) the open subscriptions get the new token and stay open.
    void bind(const AuthSession &session);
    /// Closes the subscriptions, stops, and forgets the session. Local rows keep their state.
    void clear();
    /// Starts the periodic pass and publishes `idle`; nothing when running.
    void start();
    /// Cancels the waiting debounce and the periodic pass and publishes `offline`; nothing when
    /// stopped. A pass under way runs to its end but no longer publishes.
    void stop();

    Status currentStatus() const;
    /// A new observer stream: the current status first, then every later one; it keeps the
    /// newest 16 undelivered. Close or drop it to stop observing.
    std::shared_ptr<Channel<Status>> statusStream();

    /// Runs a pass `debounce` after the last of a burst of calls; nothing while stopped.
    void scheduleFlush(Clock::Duration debounce);
    /// One push pass; returns when it has ended. Nothing without a running engine and a session.
    void flush();

    /// The tables with an open subscription, in ascending order.
    std::vector<std::string> subscribedTables() const;

private:
    struct ActiveSubscription {
        std::shared_ptr<Subscription> subscription;
        std::shared_ptr<Channel<RemoteEvent>> events;
        std::jthread pump;
    };
    struct ParkedRow {
        const Syncable *table;
        RemoteRow row;
    };
    // Outlives the engine in timer tasks, so a late timer finds out the engine is gone.
    struct Lifetime {
        Mutex mutex;
        std::condition_variable_any idle;
        bool alive = true;
        int tasksInFlight = 0;
    };

    /// Runs `work` on the pool unless the engine is being destroyed, whose destructor then waits
    /// for it.
    static void postWhileAlive(const std::shared_ptr<Lifetime> &lifetime, ThreadPool &pool,
                               std::function<void()> work);
    void schedulePeriodicLocked() SAYVELO_REQUIRES(m_mutex);
    void cancelTimersLocked() SAYVELO_REQUIRES(m_mutex);
    void publish(const Status &status);
    void stampPendingUserIDs(const std::string &ownerID);
    void openSubscriptions(const AuthSession &session);
    void closeSubscriptions();
    void pump(std::stop_token stop, const Syncable &table,
              std::shared_ptr<Channel<RemoteEvent>> events, const std::string &ownerID);
    /// Applies one row; returns whether it was written (or deliberately skipped by the table).
    bool apply(const Syncable &table, const RemoteRow &row, const std::string &ownerID);
    void retryParked(const std::string &ownerID);

    Database &m_database;
    const std::vector<std::unique_ptr<Syncable>> m_tables;
    RemoteSink &m_sink;
    SubscriptionBackend *const m_subscriptions;
    Clock &m_clock;
    ThreadPool &m_pool;
    const Logger m_log;
    const std::unique_ptr<StatusFeed> m_feed;
    const std::shared_ptr<Lifetime> m_lifetime;
    std::stop_source m_shutdown;

    // Serialises whole passes.
    std::mutex m_passMutex;
    // Serialises bind and clear, so subscriptions are never opened and closed at once.
    std::mutex m_lifecycleMutex;

    mutable Mutex m_mutex;
    std::optional<AuthSession> m_session SAYVELO_GUARDED_BY(m_mutex);
    bool m_running SAYVELO_GUARDED_BY(m_mutex) = false;
    Status m_lastStatus SAYVELO_GUARDED_BY(m_mutex) = Status::offline();
    std::optional<Clock::TimerId> m_debounceTimer SAYVELO_GUARDED_BY(m_mutex);
    std::optional<Clock::TimerId> m_periodicTimer SAYVELO_GUARDED_BY(m_mutex);
    std::uint64_t m_periodicGeneration SAYVELO_GUARDED_BY(m_mutex) = 0;
    std::map<std::string, ActiveSubscription> m_active SAYVELO_GUARDED_BY(m_mutex);
    /// The account the open subscriptions belong to (lower case).
    std::optional<std::string> m_subscribedOwner SAYVELO_GUARDED_BY(m_mutex);

    Mutex m_parkedMutex;
    std::vector<ParkedRow> m_parked SAYVELO_GUARDED_BY(m_parkedMutex);
};

} // namespace sayvelo
