// The sync engine: lifecycle, timers, push passes, subscriptions and their pumps.
#include "SyncKit/SyncEngine.hpp"

#include "StatusFeed.hpp"

#include <Core/UnicodeText.hpp>
#include <PersistenceKit/Database.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace sayvelo {
namespace {

/// The most remote rows kept while they wait for the folder they refer to.
constexpr std::size_t kParkedLimit = 1000;

/// A row that names a folder this device has not received yet fails on the foreign key.
bool isMissingReference(const std::exception &error)
{
    // Goes by SQLite's message text, because SyncedTable rethrows failures as a PersistenceError
    // and the SQLite exception type is gone by the time it gets here.
    return std::string_view(error.what()).find("FOREIGN KEY constraint failed") !=
           std::string_view::npos;
}

std::string describe(const std::exception &error)
{
    return error.what();
}

} // namespace

SyncEngine::SyncEngine(Database &database, std::vector<std::unique_ptr<Syncable>> tables,
                       RemoteSink &sink, SubscriptionBackend *subscriptions, Clock &clock,
                       ThreadPool &pool)
    : m_database(database), m_tables(std::move(tables)), m_sink(sink),
      m_subscriptions(subscriptions), m_clock(clock), m_pool(pool), m_log(Log::make("SyncEngine")),
      m_feed(std::make_unique<StatusFeed>(Status::offline())),
      m_lifetime(std::make_shared<Lifetime>())
{
}

// The order matters. The pumps are joined first, since they use the tables and the database. Then
// the timers are cancelled and a push under way is asked to stop. Last, the lifetime is closed and
// the posted tasks, which hold a plain `this`, are waited for.
SyncEngine::~SyncEngine()
{
    closeSubscriptions();
    {
        MutexLock lock(m_mutex);
        m_running = false;
        cancelTimersLocked();
    }
    m_shutdown.request_stop();
    MutexLock lock(m_lifetime->mutex);
    // Once this is false postWhileAlive adds no task, so the count can only fall. The wait
    // releases the mutex, which the tasks need to count themselves out.
    m_lifetime->alive = false;
    m_lifetime->idle.wait(
        lock, [&]() SAYVELO_REQUIRES(m_lifetime->mutex) { return m_lifetime->tasksInFlight == 0; });
}

// Stores the session, starts the engine and opens the subscriptions as one step that clear()
// cannot interleave with. The flush comes after the lifecycle lock is released, so a slow push
// does not hold up clear() or another bind.
void SyncEngine::bind(const AuthSession &session)
{
    {
        std::lock_guard lifecycle(m_lifecycleMutex);
        {
            MutexLock lock(m_mutex);
            m_session = session;
        }
        start();
        openSubscriptions(session);
    }
    flush();
}

// The pumps are joined before the parked rows are dropped. In the other order a pump still running
// could park a row of the account that has just left.
void SyncEngine::clear()
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    closeSubscriptions();
    stop();
    {
        MutexLock lock(m_mutex);
        m_session.reset();
    }
    MutexLock parked(m_parkedMutex);
    m_parked.clear();
}

// A second call does nothing, so bind can call it each time without starting another chain of
// periodic passes.
void SyncEngine::start()
{
    MutexLock lock(m_mutex);
    if (m_running) {
        return;
    }
    m_running = true;
    m_lastStatus = Status::idle();
    m_feed->publish(m_lastStatus);
    m_log->info("SyncEngine started");
    schedulePeriodicLocked();
}

// Does not wait for a pass under way; its later status is dropped by publish. The session and the
// subscriptions stay, and only clear() lets them go.
void SyncEngine::stop()
{
    MutexLock lock(m_mutex);
    if (!m_running) {
        return;
    }
    m_running = false;
    cancelTimersLocked();
    m_lastStatus = Status::offline();
    m_feed->publish(m_lastStatus);
    m_log->info("SyncEngine stopped");
}

SyncEngine::Status SyncEngine::currentStatus() const
{
    MutexLock lock(m_mutex);
    return m_lastStatus;
}

std::shared_ptr<Channel<SyncEngine::Status>> SyncEngine::statusStream()
{
    return m_feed->open();
}

// Each call restarts the wait: with a debounce of 2 s, calls at 0 s and 1 s lead to one pass at 3
// s.
void SyncEngine::scheduleFlush(Clock::Duration debounce)
{
    MutexLock lock(m_mutex);
    if (!m_running) {
        return;
    }
    // Only a debounce that is still waiting is replaced; one whose time has come has already
    // handed its pass to the pool, and that pass runs to its end.
    if (m_debounceTimer) {
        m_clock.cancel(*m_debounceTimer);
    }
    // The callback holds the lifetime and the pool on its own, so it can find out whether the
    // engine still exists without touching it. `this` is used only inside the posted work, which
    // the destructor waits for.
    m_debounceTimer = m_clock.schedule(debounce, [this, lifetime = m_lifetime, &pool = m_pool] {
        postWhileAlive(lifetime, pool, [this] { flush(); });
    });
}

// Needs m_mutex held. It arms a single wait, and the work it posts arms the next one, so periodic
// passes do not pile up behind a slow one.
void SyncEngine::schedulePeriodicLocked()
{
    // Copied so a chain can tell it is out of date. If stop() and start() run while a pass of
    // generation 4 is under way, it finds 5 afterwards and ends; without this, two chains would go
    // on side by side.
    const auto generation = m_periodicGeneration;
    m_periodicTimer = m_clock.schedule(
        kPeriodicInterval, [this, lifetime = m_lifetime, &pool = m_pool, generation] {
            postWhileAlive(lifetime, pool, [this, generation] {
                flush();
                // The next wait starts once this pass has ended.
                MutexLock lock(m_mutex);
                if (m_running && generation == m_periodicGeneration) {
                    schedulePeriodicLocked();
                }
            });
        });
}

void SyncEngine::cancelTimersLocked()
{
    // Ends a periodic chain whose callback has already fired and which cancelling the timer can no
    // longer reach.
    ++m_periodicGeneration;
    for (auto *timer : {&m_debounceTimer, &m_periodicTimer}) {
        if (*timer) {
            m_clock.cancel(**timer);
            timer->reset();
        }
    }
}

// Works only with what it is handed, because a late timer may call it after the engine is gone.
// Checking alive and counting the task happen under one lock, so the destructor either waits for
// the task or the task is not posted.
void SyncEngine::postWhileAlive(const std::shared_ptr<Lifetime> &lifetime, ThreadPool &pool,
                                std::function<void()> work)
{
    // Holding the lifetime lock keeps the engine from finishing its destruction meanwhile.
    MutexLock lock(lifetime->mutex);
    if (!lifetime->alive) {
        return;
    }
    ++lifetime->tasksInFlight;
    // The task owns a share of the lifetime, so the mutex and the condition stay valid while it
    // signals, even if the engine is destroyed right after the count drops.
    pool.post([lifetime, work = std::move(work)] {
        work();
        MutexLock done(lifetime->mutex);
        --lifetime->tasksInFlight;
        lifetime->idle.notify_all();
    });
}

void SyncEngine::publish(const Status &status)
{
    MutexLock lock(m_mutex);
    // A pass that outlived stop() or clear() leaves `offline` in place.
    if (!m_running) {
        return;
    }
    // The stored status and the feed change under one lock, so both see the statuses in the same
    // order.
    m_lastStatus = status;
    m_feed->publish(status);
}

// Gives rows without an owner to the signed-in account, so that pendingPush, which selects by
// user_id, finds them. Each table has its own try: a failure is logged and the other tables are
// still stamped. The ID must already be in lower case.
void SyncEngine::stampPendingUserIDs(const std::string &ownerID)
{
    for (const auto &table : m_tables) {
        try {
            m_database.writer().write([&](SQLite::Database &db) {
                // Only rows nobody owns yet: rows of another account stay theirs.
                auto &stamp = DatabaseWriter::cachedStatement(
                    db, fmt::format("UPDATE {} SET user_id = ? WHERE user_id IS NULL",
                                    table->tableName()));
                stamp.bind(1, ownerID);
                stamp.exec();
            });
        } catch (const std::exception &error) {
            m_log->error("stamp user_id on {} failed: {}", table->tableName(), describe(error));
        }
    }
}

// One whole push pass: stamp, collect, send, mark. The pass mutex keeps timer passes and bind's
// pass from sending the same rows at once. The session is copied so that m_mutex is not held
// during database or network work.
void SyncEngine::flush()
{
    std::lock_guard pass(m_passMutex);
    std::optional<AuthSession> session;
    {
        MutexLock lock(m_mutex);
        if (!m_running || !m_session) {
            return;
        }
        session = m_session;
    }
    const std::string ownerID = unicode::lowercased(session->userID);
    stampPendingUserIDs(ownerID);

    struct Batch {
        // Points into m_tables, which keeps the ownership.
        const Syncable *table;
        std::vector<PendingPush> rows;
        std::vector<std::string> deletes;
    };
    std::vector<Batch> batches;
    std::int64_t total = 0;
    for (const auto &table : m_tables) {
        Batch batch{table.get(), {}, {}};
        try {
            batch.rows = table->pendingPush(std::nullopt, ownerID, m_database);
        } catch (const std::exception &) {
            // A table that cannot tell what waits sits this pass out.
        }
        // Tried apart from the rows, so a failed row query does not hold back the deletions.
        try {
            batch.deletes = table->pendingDeletes(ownerID, m_database);
        } catch (const std::exception &) {
        }
        if (!batch.rows.empty() || !batch.deletes.empty()) {
            // Counts what this pass collected: 3 rows and 2 deletions in one table and 1 row in
            // another give 6. SyncedTable caps each query at kBatchSize, so more may be waiting.
            total += static_cast<std::int64_t>(batch.rows.size() + batch.deletes.size());
            batches.push_back(std::move(batch));
        }
    }
    if (total == 0) {
        publish(Status::idle());
        return;
    }
    publish(Status::syncing(total));

    std::vector<std::string> failures;
    const auto fail = [&](std::string_view table, const std::exception &error) {
        failures.push_back(fmt::format("{}: {}", table, describe(error)));
        m_log->error("push failed — {}", failures.back());
    };
    // The destructor requests this stop, which gives the sink a way to abandon a push early.
    const auto stop = m_shutdown.get_token();
    // Batches go out in the order of m_tables, so rows that others refer to are sent first only if
    // their table stands earlier there.
    for (const auto &batch : batches) {
        const std::string_view name = batch.table->tableName();
        if (!batch.rows.empty()) {
            try {
                std::vector<Payload> payloads;
                payloads.reserve(batch.rows.size());
                for (const auto &row : batch.rows) {
                    payloads.push_back(row.payload);
                }
                // Sent before marked: if the sink throws, the rows stay pending and go again in
                // the next pass. The same happens if marking fails, so a row can be sent more than
                // once.
                m_sink.upsert(payloads, name, stop);
                batch.table->markPushed(batch.rows, m_clock.now(), m_database);
                m_log->debug("pushed {} row(s) to {}", batch.rows.size(), name);
            } catch (const std::exception &error) {
                fail(name, error);
            }
        }
        if (!batch.deletes.empty()) {
            // Runs even if this table's upsert has just failed. The queued deletions are forgotten
            // only after the sink has accepted them.
            try {
                m_sink.remove(batch.deletes, name, stop);
                batch.table->markDeleted(batch.deletes, m_database);
                m_log->debug("deleted {} row(s) from {}", batch.deletes.size(), name);
            } catch (const std::exception &error) {
                fail(name, error);
            }
        }
    }
    if (failures.empty()) {
        publish(Status::idle());
        return;
    }
    std::string reason;
    for (const auto &failure : failures) {
        // Two failures "a: x" and "b: y" become "a: x; b: y".
        reason += (reason.empty() ? "" : "; ") + failure;
    }
    publish(Status::error(std::move(reason)));
}

std::vector<std::string> SyncEngine::subscribedTables() const
{
    std::vector<std::string> names;
    MutexLock lock(m_mutex);
    for (const auto &[name, active] : m_active) {
        names.push_back(name);
    }
    return names; // the map keeps them sorted
}

// Called by bind under the lifecycle lock, so no other open or close runs meanwhile. The channels
// are kept only for the same owner with all of them still live; otherwise all are closed and
// opened anew.
void SyncEngine::openSubscriptions(const AuthSession &session)
{
    if (!m_subscriptions) {
        return;
    }
    // One case everywhere the backend compares owners: the stamp, the filter and the check.
    const std::string ownerID = unicode::lowercased(session.userID);
    bool sameAccount = false;
    {
        MutexLock lock(m_mutex);
        // The size check catches a table whose pump thread could not start: with 5 tables and 4
        // active entries everything is opened again. The closed check catches channels that have
        // ended since.
        sameAccount = m_subscribedOwner == ownerID && m_active.size() == m_tables.size() &&
                      std::none_of(m_active.begin(), m_active.end(), [](const auto &entry) {
                          return entry.second.events->isClosed();
                      });
    }
    if (sameAccount) {
        // Leaving and rejoining every channel would open a gap in which changes are missed.
        m_subscriptions->updateAccessToken(session.accessToken);
        return;
    }
    // Joins the old pumps first, so no two pumps serve one table and no event is still being
    // applied for the previous owner.
    closeSubscriptions();
    for (const auto &table : m_tables) {
        auto handle = m_subscriptions->subscribe(table->tableName(), ownerID);
        std::jthread pumpThread;
        try {
            // The pump gets a plain pointer to the table and its own copies of the channel and the
            // owner, so it must be joined before m_tables goes away; closeSubscriptions does that.
            pumpThread =
                std::jthread([this, table = table.get(), events = handle.events, ownerID](
                                 std::stop_token stop) { pump(stop, *table, events, ownerID); });
        } catch (const std::system_error &error) {
            // The kernel refused the thread: this table hears of no remote change until the next
            // bind opens its subscription again; the others go on.
            m_log->error("subscription failed table={} reason={}", table->tableName(),
                         error.what());
            handle.subscription->cancel();
            continue;
        }
        {
            MutexLock lock(m_mutex);
            m_active.insert_or_assign(
                std::string(table->tableName()),
                ActiveSubscription{handle.subscription, handle.events, std::move(pumpThread)});
        }
        m_log->debug("subscribed to {} for {}", table->tableName(), ownerID);
    }
    MutexLock lock(m_mutex);
    // Noted even if some table failed to subscribe; the size check at the next bind still notices
    // the gap.
    m_subscribedOwner = ownerID;
}

// The entries are moved out under the lock and ended outside it, so status calls and passes are
// not blocked while a pump finishes its last row.
void SyncEngine::closeSubscriptions()
{
    std::map<std::string, ActiveSubscription> active;
    {
        MutexLock lock(m_mutex);
        active.swap(m_active);
        m_subscribedOwner.reset();
    }
    for (auto &[name, entry] : active) {
        // Both the stop request and the cancel come before the join, since the pump may be waiting
        // in receive and would otherwise not return.
        entry.pump.request_stop();
        entry.subscription->cancel();
        if (entry.pump.joinable()) {
            entry.pump.join();
        }
    }
}

// Runs on one thread per table and applies events one by one as they arrive, until receive returns
// nothing because of a stop or a closed channel.
void SyncEngine::pump(std::stop_token stop, const Syncable &table,
                      std::shared_ptr<Channel<RemoteEvent>> events, const std::string &ownerID)
{
    while (auto event = events->receive(stop)) {
        RemoteRow row;
        if (const auto *upserted = event->upsertedRow()) {
            row = *upserted;
        } else {
            const auto &deletion = *event->deletion();
            // A deletion travels as a row with exactly the two entries id and deleted_at.
            // SyncedTable recognises it by that shape: a third entry would make it an ordinary
            // row, which is then skipped for lack of a user_id.
            row = RemoteRow{deletion.id,
                            deletion.at,
                            {{"id", SendableValue::string(deletion.id)},
                             {"deleted_at", SendableValue::date(deletion.at)}}};
        }
        if (apply(table, row, ownerID)) {
            retryParked(ownerID);
        }
    }
}

// True means that no error occurred, not that a row was written: SyncedTable quietly skips
// outdated rows and those of other owners. Only a missing reference parks the row; after any other
// failure it is logged and not tried again.
bool SyncEngine::apply(const Syncable &table, const RemoteRow &row, const std::string &ownerID)
{
    try {
        table.applyRemote({row}, ownerID, m_database);
        return true;
    } catch (const std::exception &error) {
        if (isMissingReference(error)) {
            MutexLock lock(m_parkedMutex);
            // At the limit the oldest parked row gives way, so the 1001st pushes out the first.
            if (m_parked.size() >= kParkedLimit) {
                m_parked.erase(m_parked.begin());
            }
            m_parked.push_back({&table, row});
            m_log->info("apply remote event deferred ({}): {}", table.tableName(), describe(error));
            return false;
        }
        m_log->error("apply remote event failed ({}): {}", table.tableName(), describe(error));
        return false;
    }
}

void SyncEngine::retryParked(const std::string &ownerID)
{
    // A written row may be the folder others waited for; those in turn may be folders too.
    bool progress = true;
    while (progress) {
        std::vector<ParkedRow> parked;
        {
            // Taken out in one swap, because apply locks the same mutex to park a row again. It
            // also keeps two pumps from retrying the same entry.
            MutexLock lock(m_parkedMutex);
            parked.swap(m_parked);
        }
        if (parked.empty()) {
            return;
        }
        progress = false;
        for (const auto &entry : parked) {
            // apply stands first so that it runs for each entry; with progress first, the || would
            // skip the rest after one success. Say a note waits for folder B, and B for A. Once A
            // is written, round one parks the note again and writes B, and round two writes the
            // note.
            progress = apply(*entry.table, entry.row, ownerID) || progress;
        }
    }
}

} // namespace sayvelo
