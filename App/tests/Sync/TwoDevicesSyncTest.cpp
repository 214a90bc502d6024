// Two devices with their own database files, signed in to one local backend, keeping their
// notes and folders in step through it.
#include "Sync/SyncComposition.hpp"
#include "Sync/SyncEngineAccount.hpp"

#include "Deployment/DeploymentSettings.hpp"
#include "FakeSupabase.hpp"

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <Core/Uuid.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/FoldersStore.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SyncKit/SyncEngine.hpp>
#include <TestSupport/RealClock.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <gtest/gtest.h>

#include <set>

namespace sayvelo {
namespace {

using namespace std::chrono;

constexpr const char *kAda = "ada@example.com";
constexpr const char *kAdaID = "6f1c2a4e-bb00-4c00-8a00-00000000000a";
constexpr const char *kBob = "bob@example.com";
constexpr const char *kBobID = "0b0b0b0b-bb00-4c00-8a00-00000000000b";

/// One installation: its own database file, stores, keyring, main queue and realtime endpoint.
struct Device {
    Device(test::FakeSupabase &backend, ManualClock &clock, std::shared_ptr<HTTPClient> http)
        : database(folder.path() / "tolvane.sqlite"), notes(database, clock), folders(database),
          transcriptions(database), endpoint(backend.addRealtimeEndpoint())
    {
        auto services = backend.servicesFor(endpoint, std::move(http),
                                            std::make_shared<InMemoryKeychainStore>());
        auto made = SyncComposition::build(database, backend.deploymentSettings(), mainQueue,
                                          clock, pool, services);
        EXPECT_TRUE(made);
        built = std::move(*made);
    }
    ~Device()
    {
        built.syncEngine.reset();
        built.authStore.reset();
    }

    SyncEngine &engine() { return static_cast<SyncEngineAccount &>(*built.syncEngine).engine(); }

    void run(std::function<void(Completion)> step)
    {
        bool done = false;
        step([&] { done = true; });
        ASSERT_TRUE(mainQueue.runUntil([&] { return done; }));
    }
    AuthSession signIn(const std::string &email)
    {
        auto session = built.authStore->signIn(email, "pw");
        run([&](Completion done) { built.syncEngine->bind(session, std::move(done)); });
        return session;
    }
    void signOut()
    {
        built.authStore->signOut();
        run([&](Completion done) { built.syncEngine->clear(std::move(done)); });
    }

    test::TempDir folder;
    Database database;
    NotesStore notes;
    FoldersStore folders;
    TranscriptionsStore transcriptions;
    ManualMainQueue mainQueue;
    ThreadPool pool{2};
    std::size_t endpoint;
    SyncComposition::Built built;
};

NoteRecord note(const std::string &title, std::optional<std::string> folderID = std::nullopt)
{
    NoteRecord record;
    record.id = Uuid::random().lowercaseString();
    record.folderID = std::move(folderID);
    record.title = title;
    record.contentMarkdown = "Body of " + title;
    return record;
}

FolderRecord folderNamed(const std::string &name)
{
    FolderRecord record;
    record.id = Uuid::random().lowercaseString();
    record.name = name;
    return record;
}

class TwoDevicesSyncTest : public testing::Test {
protected:
    TwoDevicesSyncTest()
    {
        m_backend.auth().addAccount(kAda, "pw", kAdaID);
        m_backend.auth().addAccount(kBob, "pw", kBobID);
    }

    /// Both devices signed in as Ada and listening to all three tables.
    void signInBoth()
    {
        m_a.signIn(kAda);
        m_b.signIn(kAda);
        ASSERT_TRUE(test::eventually([&] {
            return m_backend.listeners(m_a.endpoint).size() == 3 &&
                   m_backend.listeners(m_b.endpoint).size() == 3;
        }));
    }

    ManualClock m_clock;
    test::FakeSupabase m_backend{m_clock};
    std::shared_ptr<HTTPClient> m_http = std::make_shared<CurlHTTPClient>(test::realClock());
    Device m_a{m_backend, m_clock, m_http};
    Device m_b{m_backend, m_clock, m_http};
};

TEST_F(TwoDevicesSyncTest, ANoteSavedOnOneDeviceAppearsOnTheOther)
{
    signInBoth();
    const auto saved = m_a.notes.save(note("Groceries"));
    m_a.engine().flush();

    ASSERT_TRUE(test::eventually([&] { return m_b.notes.find(saved.id).has_value(); }));
    const auto arrived = m_b.notes.find(saved.id);
    EXPECT_EQ(arrived->title, "Groceries");
    EXPECT_EQ(arrived->contentMarkdown, "Body of Groceries");
}

// Rows pushed while a device was not listening reach it when its channels join, each table read
// back by the date columns its backend table has: the backend refuses a filter on any other.
TEST_F(TwoDevicesSyncTest, ChangesMadeBeforeADeviceJoinedAreCaughtUpInEveryTable)
{
    m_a.signIn(kAda);
    auto folder = folderNamed("Inbox");
    folder.createdAt = m_clock.now();
    m_a.folders.save(folder);
    const auto saved = m_a.notes.save(note("Written alone"));
    const TranscriptionRecord dictation{Uuid::random().lowercaseString(),
                                        m_clock.now(),
                                        "Hello there",
                                        std::nullopt,
                                        1.5,
                                        "whisper",
                                        "en",
                                        std::nullopt};
    m_a.transcriptions.save(dictation);
    m_a.engine().flush();

    m_b.signIn(kAda);
    EXPECT_TRUE(test::eventually([&] {
        return m_b.folders.find(folder.id).has_value() && m_b.notes.find(saved.id).has_value() &&
               m_b.transcriptions.find(dictation.id).has_value();
    }));
    EXPECT_EQ(m_b.transcriptions.find(dictation.id), dictation);
}

TEST_F(TwoDevicesSyncTest, ARenameAndASoftDeletePropagate)
{
    signInBoth();
    const auto folder = folderNamed("Work");
    m_a.folders.save(folder);
    const auto saved = m_a.notes.save(note("Draft"));
    m_a.engine().flush();
    ASSERT_TRUE(test::eventually([&] {
        return m_b.notes.find(saved.id).has_value() && m_b.folders.find(folder.id).has_value();
    }));

    m_clock.advance(seconds(1));
    m_a.folders.rename(folder.id, "Projects");
    m_a.notes.softDelete(saved.id, m_clock.now());
    m_a.engine().flush();

    EXPECT_TRUE(test::eventually([&] {
        const auto renamed = m_b.folders.find(folder.id);
        const auto deleted = m_b.notes.find(saved.id);
        return renamed && renamed->name == "Projects" && deleted && deleted->isDeleted();
    }));
}

TEST_F(TwoDevicesSyncTest, AFolderAndItsNoteArriveTogether)
{
    signInBoth();
    const auto folder = folderNamed("Trips");
    m_a.folders.save(folder);
    const auto saved = m_a.notes.save(note("Packing list", folder.id));
    m_a.engine().flush();

    ASSERT_TRUE(test::eventually([&] { return m_b.notes.find(saved.id).has_value(); }));
    EXPECT_TRUE(m_b.folders.find(folder.id).has_value());
    EXPECT_EQ(m_b.notes.find(saved.id)->folderID, folder.id);
}

TEST_F(TwoDevicesSyncTest, ABurstOfTwoHundredNotesArrivesWhole)
{
    signInBoth();
    std::vector<std::string> ids;
    for (int i = 0; i < 200; ++i) {
        ids.push_back(m_a.notes.save(note("Note " + std::to_string(i))).id);
    }
    m_a.engine().flush();

    EXPECT_TRUE(test::eventually(
        [&] {
            return std::all_of(ids.begin(), ids.end(),
                               [&](const auto &id) { return m_b.notes.find(id).has_value(); });
        },
        seconds(30)));
    EXPECT_EQ(m_b.notes.count(IncludeDeleted::No), 200);
}

TEST_F(TwoDevicesSyncTest, ANoteEditedOnBothSidesEndsWithTheNewerEdit)
{
    signInBoth();
    auto shared = m_a.notes.save(note("Shared"));
    m_a.engine().flush();
    ASSERT_TRUE(test::eventually([&] { return m_b.notes.find(shared.id).has_value(); }));

    m_clock.advance(seconds(1));
    auto onA = *m_a.notes.find(shared.id);
    onA.contentMarkdown = "older edit on A";
    m_a.notes.save(onA);
    m_clock.advance(seconds(1));
    auto onB = *m_b.notes.find(shared.id);
    onB.contentMarkdown = "newer edit on B";
    m_b.notes.save(onB);

    m_a.engine().flush();
    m_b.engine().flush();

    EXPECT_TRUE(test::eventually([&] {
        return m_a.notes.find(shared.id)->contentMarkdown == "newer edit on B" &&
               m_b.notes.find(shared.id)->contentMarkdown == "newer edit on B";
    })) << m_a.notes.find(shared.id)->contentMarkdown << " / "
        << m_b.notes.find(shared.id)->contentMarkdown;
}

TEST_F(TwoDevicesSyncTest, ADeviceOfAnotherAccountReceivesNothing)
{
    m_a.signIn(kAda);
    m_b.signIn(kBob);
    ASSERT_TRUE(test::eventually([&] {
        return m_backend.listeners(m_a.endpoint).size() == 3 &&
               m_backend.listeners(m_b.endpoint).size() == 3;
    }));
    const auto saved = m_a.notes.save(note("Ada's diary"));
    m_a.engine().flush();
    // A third device of Ada's proves the change went out before Bob's is looked at.
    Device witness{m_backend, m_clock, m_http};
    witness.signIn(kAda);
    ASSERT_TRUE(test::eventually([&] { return m_backend.listeners(witness.endpoint).size() == 3; }));
    m_clock.advance(seconds(1));
    auto edited = *m_a.notes.find(saved.id);
    edited.title = "Ada's diary, edited";
    m_a.notes.save(edited);
    m_a.engine().flush();
    ASSERT_TRUE(test::eventually([&] { return witness.notes.find(saved.id).has_value(); }));

    EXPECT_FALSE(m_b.notes.find(saved.id).has_value());
    EXPECT_EQ(m_b.notes.count(IncludeDeleted::Yes), 0);
}

TEST_F(TwoDevicesSyncTest, SigningInAsAnotherAccountPushesNoneOfTheFirstAccountsRows)
{
    m_a.signIn(kAda);
    auto adas = m_a.notes.save(note("Ada's"));
    m_a.engine().flush();
    m_a.signOut();

    // Edited while signed out: waiting, but still Ada's.
    m_clock.advance(seconds(1));
    adas.title = "Ada's, edited offline";
    m_a.notes.save(adas);
    m_a.signIn(kBob);
    const auto bobs = m_a.notes.save(note("Bob's"));
    m_a.engine().flush();

    std::set<std::string> pushedAsBob;
    for (const auto &upsert : m_backend.upserts()) {
        if (upsert.tokenUser == kBobID) {
            pushedAsBob.insert(upsert.rowID);
        }
    }
    EXPECT_EQ(pushedAsBob, std::set<std::string>{bobs.id});
}

TEST_F(TwoDevicesSyncTest, AQuickSignInAndOutLeavesTheEngineCleared)
{
    const auto session = m_a.built.authStore->signIn(kAda, "pw");
    int completed = 0;
    m_a.built.syncEngine->bind(session, [&] { ++completed; });
    m_a.built.syncEngine->clear([&] { ++completed; });
    ASSERT_TRUE(m_a.mainQueue.runUntil([&] { return completed == 2; }));

    EXPECT_TRUE(m_a.engine().subscribedTables().empty());
    EXPECT_EQ(m_a.engine().currentStatus(), SyncStatus::offline());
    EXPECT_TRUE(test::eventually([&] { return m_backend.listeners(m_a.endpoint).empty(); }));
}

} // namespace
} // namespace sayvelo
