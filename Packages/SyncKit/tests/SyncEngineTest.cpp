// The sync engine over a real database file, the recording sink and the in-memory realtime
// backend, with time driven by hand.
#include "SyncKit/SyncEngine.hpp"

#include "SyncKit/InMemoryRemoteSink.hpp"
#include "SyncKit/InMemorySubscriptionBackend.hpp"
#include "SyncKit/NotesSyncable.hpp"
#include "SyncKit/SyncedTables.hpp"

#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>

#include "TestDatabase.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <TestSupport/ThreadLimit.hpp>
#include <TestSupport/Wait.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <stdexcept>

namespace sayvelo {
namespace {

using namespace std::chrono;
using Call = InMemoryRemoteSink::Call;

// The same account id in both letter cases. Sessions carry the upper-case form while the
// expectations use the lower-case one, so a test passes only if the engine lower-cases the id
// before it stamps rows and opens subscriptions.
constexpr const char *kUser = "6f1c2a4e-0000-4000-8000-00000000000a";
constexpr const char *kUserUpper = "6F1C2A4E-0000-4000-8000-00000000000A";
constexpr const char *kOtherUser = "0b7d9e11-0000-4000-8000-00000000000b";

// Signs in with the upper-case id unless told otherwise, so most tests exercise the case folding
// without asking for it. The expiry falls in 2027, well after the hand-driven clock, which starts
// in 2024.
AuthSession session(const char *userID = kUserUpper)
{
    return AuthSession(userID, "ada@example.com", "access", "refresh",
                       Instant{seconds(1'800'000'000)});
}

// 2024-05-01 10:00 UTC plus the offset. This is also the `updated_at` that `note` writes, so
// `at(hours(1))` is newer than a stored note and `at(hours(2))` reads back as 12:00.
Instant at(milliseconds offset = {})
{
    return Instant{sys_days{year{2024} / 5 / 1} + hours{10} + offset};
}

/// The notes table, whose marking fails while `failMarks` is above zero.
class FlakyNotes final : public Syncable {
public:
    explicit FlakyNotes(const AppClock &clock) : m_notes(clock) {}
    std::string_view tableName() const override { return m_notes.tableName(); }
    std::vector<PendingPush> pendingPush(std::optional<Instant> after, std::string_view owner,
                                         Database &db) const override
    {
        return m_notes.pendingPush(after, owner, db);
    }
    void applyRemote(const std::vector<RemoteRow> &rows, std::string_view owner,
                     Database &db) const override
    {
        m_notes.applyRemote(rows, owner, db);
    }
    // Throws before it delegates. By then the rows have been uploaded but are still marked as
    // waiting in the database, which is the state the retry test needs.
    void markPushed(const std::vector<PendingPush> &rows, Instant when, Database &db) const override
    {
        // Counts down once per failure: with `failMarks` at 1 the first call throws and the second
        // reaches the real table.
        if (failMarks > 0) {
            --failMarks;
            throw std::runtime_error("disk I/O error");
        }
        m_notes.markPushed(rows, when, db);
    }
    std::vector<std::string> pendingDeletes(std::string_view owner, Database &db) const override
    {
        return m_notes.pendingDeletes(owner, db);
    }
    void markDeleted(const std::vector<std::string> &ids, Database &db) const override
    {
        m_notes.markDeleted(ids, db);
    }

    // Mutable because `markPushed` is const and has to count it down; atomic so that a pass on
    // another thread may do so.
    mutable std::atomic<int> failMarks{0};

private:
    NotesSyncable m_notes;
};

class SyncEngineTest : public testing::Test {
protected:
    // The engine works with the database, sink, backend, clock and pool below, so it has to go
    // before them. The explicit reset keeps that true even if someone moves `m_engine` up from the
    // end of the member list.
    ~SyncEngineTest() override { m_engine.reset(); }

    // Builds the engine under test. An empty `tables` means the standard set, and `listen = false`
    // passes a null realtime backend. A second call in one test destroys the first engine, so a
    // reference returned earlier must no longer be used.
    SyncEngine &engine(std::vector<std::unique_ptr<Syncable>> tables = {}, bool listen = true)
    {
        if (tables.empty()) {
            tables = makeSyncedTables(m_clock);
        }
        m_engine = std::make_unique<SyncEngine>(m_db.database(), std::move(tables), m_sink,
                                                listen ? &m_realtime : nullptr, m_clock, m_pool);
        return *m_engine;
    }

    // Writes the row directly with SQL, so the engine isn't told about it and only a pass can find
    // it. Without an owner the row is unowned and the next bind claims it. The arguments are
    // pasted in unescaped and must not contain quotes.
    void note(const std::string &id, std::optional<std::string> owner = std::nullopt,
              const std::string &status = "pending", std::optional<std::string> folder = {})
    {
        m_db.exec(fmt::format(
            "INSERT INTO notes (id, folder_id, title, content_markdown, created_at, updated_at, "
            "user_id, sync_status) VALUES ('{}', {}, 'Title', 'Body', '2024-05-01 09:00:00.000', "
            "'2024-05-01 10:00:00.000', {}, '{}')",
            id, folder ? fmt::format("'{}'", *folder) : "NULL",
            owner ? fmt::format("'{}'", *owner) : "NULL", status));
    }
    // Leaves owner and sync status to the column defaults, which make a fresh row unowned and
    // waiting, as the first test shows.
    void transcription(const std::string &id)
    {
        m_db.exec(fmt::format("INSERT INTO transcriptions (id, timestamp, text, duration_seconds, "
                              "backend) VALUES ('{}', '2024-05-01 07:00:00.000', 'hi', 1.5, "
                              "'whisper')",
                              id));
    }
    // One entry per upsert call, in call order and with repeats kept, so comparing the result
    // checks both the order of the tables and the number of batches. Removals are skipped.
    std::vector<std::string> upsertTables() const
    {
        std::vector<std::string> tables;
        for (const auto &call : m_sink.recorded()) {
            if (call.kind == Call::Kind::Upsert) {
                tables.push_back(call.table);
            }
        }
        return tables;
    }
    /// Every status the stream holds right now.
    static std::vector<SyncStatus> drain(Channel<SyncStatus> &stream)
    {
        // Stops at the first empty read instead of waiting, so a test whose pass runs in the
        // background must wait for its end before draining.
        std::vector<SyncStatus> statuses;
        while (auto status = stream.tryReceive()) {
            statuses.push_back(*status);
        }
        return statuses;
    }

    /// Runs in a process of its own: a bind whose pumps the kernel refuses logs it and leaves
    /// those tables to the next bind, which opens them.
    int bindUnderAThreadLimit()
    {
        auto &sync = engine();
        LogCapture log;
        {
            // The limit lasts until the end of this block, so the first bind runs under it and the
            // second one does not. If it can't be imposed, the run ends with 1 rather than passing
            // without having tested anything.
            const test::ThreadLimit limit(0);
            if (!limit.holds()) {
                return 1;
            }
            sync.bind(session());
        }
        if (!sync.subscribedTables().empty() || !m_realtime.activeTables().empty() ||
            !log.contains("subscription failed table=notes")) {
            return test::childFailed(log.joined());
        }
        // Same account and same token as before: the engine must still notice that its tables have
        // no open subscription and open them.
        sync.bind(session());
        return sync.subscribedTables() ==
                       std::vector<std::string>{"folders", "notes", "transcriptions"}
                   ? 0
                   : 3;
    }

    test::TestDatabase m_db;
    ManualClock m_clock{at()};
    ThreadPool m_pool{2};
    // Looked up on every call, so a test can install, replace or clear the behaviour while the
    // sink is in use. An exception thrown from it acts as a failed request; an empty handler lets
    // the call succeed.
    std::function<void(const Call &)> m_sinkHandler;
    InMemoryRemoteSink m_sink{[this](const Call &call) {
        if (m_sinkHandler) {
            m_sinkHandler(call);
        }
    }};
    // Takes the pool in its initialiser, so it must stay declared after `m_pool`.
    InMemorySubscriptionBackend m_realtime{m_pool};
    std::unique_ptr<SyncEngine> m_engine;
};

TEST_F(SyncEngineTest, APassSendsEveryWaitingTableAndReportsItsProgress)
{
    auto &sync = engine();
    for (const char *id : {"n1", "n2", "n3"}) {
        note(id);
    }
    transcription("t1");
    transcription("t2");
    // Opened before the bind, so that the initial offline status is in the stream too.
    const auto stream = sync.statusStream();

    sync.bind(session());

    // Three notes and two transcriptions make the 5, announced once for the whole pass rather than
    // per table.
    EXPECT_EQ(drain(*stream),
              (std::vector<SyncStatus>{SyncStatus::offline(), SyncStatus::idle(),
                                       SyncStatus::syncing(5), SyncStatus::idle()}));
    // No folder was waiting, so that table causes no call at all.
    EXPECT_EQ(upsertTables(), (std::vector<std::string>{"notes", "transcriptions"}));
    EXPECT_EQ(m_sink.recorded()[0].rows.size(), 3u);
    // DISTINCT folds the five rows into a single entry. One row left pending or stamped with
    // another id would add a second entry and fail the comparison.
    EXPECT_EQ(m_db.value("SELECT group_concat(DISTINCT user_id || ':' || sync_status) FROM "
                         "(SELECT user_id, sync_status FROM notes UNION ALL SELECT user_id, "
                         "sync_status FROM transcriptions)"),
              fmt::format("{}:synced", kUser));

    // Nothing waits any more: the next pass sends nothing and says so.
    sync.flush();
    EXPECT_EQ(m_sink.recorded().size(), 2u);
    EXPECT_EQ(drain(*stream), std::vector<SyncStatus>{SyncStatus::idle()});
}

TEST_F(SyncEngineTest, FailedUploadsAreReportedByTableAndStayWaiting)
{
    auto &sync = engine();
    note("n1");
    transcription("t1");
    // Each table fails with its own text, which shows that a failing table doesn't stop the ones
    // after it and that the reasons are joined with a semicolon.
    m_sinkHandler = [](const Call &call) {
        throw std::runtime_error(call.table == "notes" ? "HTTP 500: boom" : "timed out");
    };
    LogCapture log;
    sync.bind(session());

    EXPECT_EQ(sync.currentStatus(),
              SyncStatus::error("notes: HTTP 500: boom; transcriptions: timed out"));
    EXPECT_TRUE(log.contains("push failed — notes: HTTP 500: boom")) << log.joined();
    EXPECT_EQ(m_db.value("SELECT sync_status FROM notes"), "pending");

    m_sinkHandler = nullptr;
    sync.flush();
    EXPECT_EQ(sync.currentStatus(), SyncStatus::idle());
    EXPECT_EQ(m_db.value("SELECT sync_status FROM notes"), "synced");
}

TEST_F(SyncEngineTest, AFailedMarkSendsTheSameRowsAgain)
{
    auto tables = makeSyncedTables(m_clock);
    auto flaky = std::make_unique<FlakyNotes>(m_clock);
    flaky->failMarks = 1;
    // Slot 1 is the notes table, between folders and transcriptions. Replacing it in place keeps
    // the sending order.
    tables[1] = std::move(flaky);
    auto &sync = engine(std::move(tables));
    note("n1");

    sync.bind(session());
    EXPECT_EQ(sync.currentStatus(), SyncStatus::error("notes: disk I/O error"));
    sync.flush();
    EXPECT_EQ(sync.currentStatus(), SyncStatus::idle());
    const auto calls = m_sink.recorded();
    ASSERT_EQ(calls.size(), 2u);
    // The backend accepted the first upload, and only the local mark failed. The retry is
    // identical, so a backend has to tolerate receiving the same rows twice.
    EXPECT_EQ(calls[0], calls[1]);
}

TEST_F(SyncEngineTest, ANewFolderIsSentBeforeTheNotesFiledInIt)
{
    auto &sync = engine();
    // The folder is created at 11:00 and the note at 09:00, so sending by creation time would put
    // the note first. The order has to come from the tables.
    m_db.exec("INSERT INTO folders (id, name, created_at) VALUES ('f1', 'Work', "
              "'2024-05-01 11:00:00.000')");
    note("n1", std::nullopt, "pending", "f1");
    sync.bind(session());
    EXPECT_EQ(upsertTables(), (std::vector<std::string>{"folders", "notes"}));
}

TEST_F(SyncEngineTest, StampingClaimsOnlyRowsWithoutAnOwner)
{
    auto &sync = engine();
    note("mine-unowned");
    note("theirs-pending", std::string(kOtherUser));
    note("theirs-synced", std::string(kOtherUser), "synced");

    sync.bind(session(kUserUpper));

    // Only the unowned row is stamped and sent. The other account's waiting note stays pending,
    // ready for when its owner signs in.
    EXPECT_EQ(m_db.rows("SELECT id, user_id, sync_status FROM notes ORDER BY id"),
              (std::vector<std::string>{fmt::format("mine-unowned|{}|synced", kUser),
                                        fmt::format("theirs-pending|{}|pending", kOtherUser),
                                        fmt::format("theirs-synced|{}|synced", kOtherUser)}));
    ASSERT_EQ(m_sink.recorded().size(), 1u);
    EXPECT_EQ(m_sink.recorded()[0].rows.size(), 1u);
    EXPECT_EQ(m_sink.recorded()[0].rows[0].at("user_id"), SendableValue::string(kUser));
}

TEST_F(SyncEngineTest, DebouncedFlushesRunOnceAfterTheLastCall)
{
    auto &sync = engine();
    sync.scheduleFlush(milliseconds(500)); // stopped: ignored
    EXPECT_EQ(m_clock.pendingTasks(), 0u);

    sync.bind(session());
    const auto stream = sync.statusStream();
    drain(*stream);
    note("n1");
    // The calls come at 0, 100 and 200 ms, each replacing the one before, so the flush is due at
    // 700 ms. The clock isn't moved after the last call.
    for (int i = 0; i < 3; ++i) {
        sync.scheduleFlush(milliseconds(500));
        if (i < 2) {
            m_clock.advance(milliseconds(100));
        }
    }
    // 200 + 499 = 699 ms: still nothing. The next millisecond reaches the deadline.
    m_clock.advance(milliseconds(499));
    EXPECT_TRUE(m_sink.recorded().empty());
    m_clock.advance(milliseconds(1));
    ASSERT_TRUE(test::eventually([&] { return m_sink.recorded().size() == 1; }));
    // The upload is recorded before the pass ends, so wait for the closing idle before counting
    // the clock's tasks.
    ASSERT_TRUE(test::eventually([&] { return sync.currentStatus() == SyncStatus::idle(); }));
    // Only the periodic pass is still waiting: the first two debounces were replaced.
    EXPECT_EQ(m_clock.pendingTasks(), 1u);

    // Stopping also cancels the periodic pass, which is why the count drops to zero and not to
    // one.
    sync.stop();
    sync.scheduleFlush(milliseconds(500));
    EXPECT_EQ(m_clock.pendingTasks(), 0u);
}

TEST_F(SyncEngineTest, PeriodicPassRunsEveryThirtySecondsAfterTheLastEnded)
{
    auto &sync = engine();
    sync.bind(session());
    // Written after the bind and with no flush scheduled, so only the periodic pass can send it.
    note("n1");
    m_clock.advance(seconds(29));
    EXPECT_TRUE(m_sink.recorded().empty());
    m_clock.advance(seconds(1));
    ASSERT_TRUE(test::eventually([&] { return m_sink.recorded().size() == 1; }));
    // The next wait is armed only once the pass has ended. Moving the clock before that would
    // start the thirty seconds later, and the second advance would fall short of them.
    ASSERT_TRUE(test::eventually([&] { return m_clock.pendingTasks() == 1; }));
    note("n2");
    m_clock.advance(seconds(30));
    ASSERT_TRUE(test::eventually([&] { return m_sink.recorded().size() == 2; }));
}

TEST_F(SyncEngineTest, ALocalWriteDuringAnUploadDoesNotCancelIt)
{
    auto &sync = engine();
    sync.bind(session());
    note("n1");
    std::promise<void> uploadStarted;
    std::promise<void> releaseUpload;
    auto release = releaseUpload.get_future().share();
    std::atomic<int> uploads{0};
    m_sinkHandler = [&](const Call &) {
        // Only the first upload blocks. Later ones must skip this branch, since setting a promise
        // twice throws.
        if (uploads++ == 0) {
            uploadStarted.set_value();
            release.wait();
        }
    };
    const auto stream = sync.statusStream();
    drain(*stream);

    sync.scheduleFlush(milliseconds(500));
    m_clock.advance(milliseconds(500));
    // Makes sure the first batch has already been collected, so that `n2` can't slip into it and
    // leave the test with a single upload.
    uploadStarted.get_future().wait();
    note("n2"); // saved while the first upload is on its way
    sync.scheduleFlush(milliseconds(500));
    // The second debounce comes due while the first upload is still held in the handler, and only
    // then is that upload released.
    m_clock.advance(milliseconds(500));
    releaseUpload.set_value();

    ASSERT_TRUE(test::eventually([&] { return uploads == 2; }));
    ASSERT_TRUE(test::eventually([&] {
        return m_db.value("SELECT count(*) FROM notes WHERE sync_status = 'synced'") == "2";
    }));
    ASSERT_TRUE(test::eventually([&] { return sync.currentStatus() == SyncStatus::idle(); }));
    // The end state alone could hide a failed first try followed by a good second one, so the
    // statuses published on the way are checked as well.
    for (const auto &status : drain(*stream)) {
        EXPECT_NE(status.kind(), SyncStatus::Kind::Error) << status.reason();
    }
}

TEST_F(SyncEngineTest, ATokenRefreshKeepsTheSubscriptionsAndAnotherAccountReopensThem)
{
    auto &sync = engine();
    const auto stream = sync.statusStream();
    sync.bind(session());
    auto refreshed = session();
    refreshed.accessToken = "refreshed-access";
    sync.bind(refreshed);
    EXPECT_EQ(sync.subscribedTables(),
              (std::vector<std::string>{"folders", "notes", "transcriptions"}));
    EXPECT_EQ(m_realtime.activeTables(),
              (std::vector<std::string>{"folders", "notes", "transcriptions"}));
    EXPECT_EQ(m_realtime.accessToken(), "refreshed-access");
    // offline, idle (started), then one closing idle per pass.
    EXPECT_EQ(drain(*stream).size(), 4u);
    // `emit` returns whether a subscription for that table and user is open, which makes it a
    // probe for whose events are being listened to.
    EXPECT_TRUE(m_realtime.emit("notes", kUser, RemoteEvent::remove("x", at())));

    // Another account: the old user's subscriptions must be closed, not merely joined by new ones,
    // so there are three active tables and not six.
    sync.bind(session(kOtherUser));
    EXPECT_FALSE(m_realtime.emit("notes", kUser, RemoteEvent::remove("x", at())));
    EXPECT_TRUE(m_realtime.emit("notes", kOtherUser, RemoteEvent::remove("x", at())));
    EXPECT_EQ(m_realtime.activeTables().size(), 3u);

    sync.clear();
    EXPECT_EQ(sync.currentStatus(), SyncStatus::offline());
    EXPECT_TRUE(sync.subscribedTables().empty());
    EXPECT_TRUE(m_realtime.activeTables().empty());
    // A waiting row is there to be sent, so the empty sink proves that a flush after `clear` does
    // nothing for want of an account.
    note("n1");
    sync.flush();
    EXPECT_TRUE(m_sink.recorded().empty());
}

// A pump thread the kernel refused used to throw out of `bind`, on the account's worker thread,
// and end the process.
TEST_F(SyncEngineTest, APumpTheKernelRefusesIsLoggedAndTheNextBindOpensItsTable)
{
    // Must stay alive across the check below. The limit is imposed in the child process only, so
    // it can't starve the other tests of threads.
    const test::DeathTestsInFreshProcesses fresh;
    EXPECT_EXIT(std::exit(bindUnderAThreadLimit()), testing::ExitedWithCode(0), "");
}

TEST_F(SyncEngineTest, WithoutARealtimeBackendBindStillPushes)
{
    auto &sync = engine({}, false);
    note("n1");
    sync.bind(session());
    EXPECT_TRUE(sync.subscribedTables().empty());
    EXPECT_EQ(m_sink.recorded().size(), 1u);
}

TEST_F(SyncEngineTest, RealtimeEventsAreAppliedForTheSignedInAccount)
{
    auto &sync = engine();
    sync.bind(session(kUserUpper));
    note("stored", std::string(kUser), "synced");
    // An unreadable stored date makes applying the first event fail. The two events after it must
    // still be applied.
    m_db.exec("UPDATE notes SET updated_at = 'not a date' WHERE id = 'stored'");
    note("to-delete", std::string(kUser), "synced");
    LogCapture log;

    // The subscriptions use the lower-case id, like the stamp and the owner check.
    const Payload payload{{"user_id", SendableValue::string(kUserUpper)},
                          {"title", SendableValue::string("From elsewhere")}};
    EXPECT_TRUE(
        m_realtime.emit("notes", kUser, RemoteEvent::upsert({"stored", at(hours(1)), payload})));
    EXPECT_TRUE(
        m_realtime.emit("notes", kUser, RemoteEvent::upsert({"new", at(hours(1)), payload})));
    EXPECT_TRUE(m_realtime.emit("notes", kUser, RemoteEvent::remove("to-delete", at(hours(2)))));

    // The removal was emitted last, and the checks below rely on the table's events being applied
    // in order: once it shows, the failed and the new upsert are done too.
    ASSERT_TRUE(test::eventually([&] {
        return m_db.value("SELECT deleted_at FROM notes WHERE id = 'to-delete'") ==
               "2024-05-01 12:00:00.000";
    }));
    EXPECT_EQ(m_db.value("SELECT title FROM notes WHERE id = 'new'"), "From elsewhere");
    // A remote removal fills in `deleted_at` and keeps the row with its content.
    EXPECT_EQ(m_db.value("SELECT title FROM notes WHERE id = 'to-delete'"), "Title");
    EXPECT_TRUE(log.contains("apply remote event failed (notes): ")) << log.joined();
}

TEST_F(SyncEngineTest, ANoteWaitsForItsFolderToArrive)
{
    auto &sync = engine();
    sync.bind(session());
    LogCapture log;
    const auto owner = SendableValue::string(kUser);
    m_realtime.emit("notes", kUser,
                    RemoteEvent::upsert({"n1",
                                         at(),
                                         {{"user_id", owner},
                                          {"folder_id", SendableValue::string("f1")},
                                          {"title", SendableValue::string("Filed")}}}));
    // Wait until the note has been put aside before sending the folder; otherwise the folder might
    // be stored first and nothing would need deferring.
    ASSERT_TRUE(test::eventually([&] { return log.contains("apply remote event deferred"); }));
    EXPECT_EQ(m_db.value("SELECT count(*) FROM notes"), "0");
    m_realtime.emit(
        "folders", kUser,
        RemoteEvent::upsert(
            {"f1", at(), {{"user_id", owner}, {"name", SendableValue::string("Work")}}}));

    // The note is not emitted again: the folder's arrival is what gets the held event applied.
    ASSERT_TRUE(test::eventually(
        [&] { return m_db.value("SELECT folder_id FROM notes WHERE id = 'n1'") == "f1"; }));
}

TEST_F(SyncEngineTest, DeletedTranscriptionsAreDeletedOnTheBackendToo)
{
    auto &sync = engine();
    TranscriptionsStore store(m_db.database());
    transcription("t1");
    // Uploads `t1` first, so the deletion that follows concerns a row the backend already has.
    sync.bind(session());
    ASSERT_TRUE(store.deleteRecord("t1"));

    // Only removals fail, so the reported error can come from nothing but the deletion.
    m_sinkHandler = [](const Call &call) {
        if (call.kind == Call::Kind::Remove) {
            throw std::runtime_error("offline");
        }
    };
    sync.flush();
    EXPECT_EQ(sync.currentStatus(), SyncStatus::error("transcriptions: offline"));

    m_sinkHandler = nullptr;
    sync.flush();
    EXPECT_EQ(sync.currentStatus(), SyncStatus::idle());
    const auto calls = m_sink.recorded();
    ASSERT_FALSE(calls.empty());
    // The local row is long gone, so its id must have been remembered across the failed pass to be
    // sent now.
    EXPECT_EQ(
        calls.back(),
        (Call{.kind = Call::Kind::Remove, .table = "transcriptions", .rows = {}, .ids = {"t1"}}));
    // Once the backend has accepted the removal it is forgotten, and another pass sends nothing.
    // `calls` is a copy taken before this flush, so its size is the earlier count.
    sync.flush();
    EXPECT_EQ(m_sink.recorded().size(), calls.size());
}

TEST_F(SyncEngineTest, EveryObserverGetsItsOwnStream)
{
    auto &sync = engine();
    auto first = sync.statusStream();
    auto second = sync.statusStream();
    sync.start();
    EXPECT_EQ(second->tryReceive(), SyncStatus::offline());
    EXPECT_EQ(second->tryReceive(), SyncStatus::idle());

    // One observer leaving must not disturb the others; `first` goes on collecting through the
    // restarts below.
    second->close();
    second.reset();
    for (int i = 0; i < 10; ++i) {
        sync.stop();
        sync.start();
    }
    // 1 + 1 + 20 statuses were published; a reader that read nothing keeps the newest 16.
    const auto statuses = drain(*first);
    // The 22 statuses alternate between offline and idle. Dropping the oldest six leaves the 7th
    // to the 22nd, which start with offline and end with idle.
    ASSERT_EQ(statuses.size(), 16u);
    EXPECT_EQ(statuses.back(), SyncStatus::idle());
    EXPECT_EQ(statuses.front(), SyncStatus::offline());

    // A stream opened late starts with the current status and gets none of the history.
    const auto late = sync.statusStream();
    EXPECT_EQ(drain(*late), std::vector<SyncStatus>{SyncStatus::idle()});
}

} // namespace
} // namespace sayvelo
