// The synced tables on a real database file: what waits, what is sent, what arrives, marking.
#include "SyncKit/FoldersSyncable.hpp"
#include "SyncKit/NotesSyncable.hpp"
#include "SyncKit/TranscriptionsSyncable.hpp"

#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/FoldersStore.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <PersistenceKit/PersistenceError.hpp>

#include "TestDatabase.hpp"

#include <TestSupport/ThrownBy.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono;

// Drives the three syncables through push collection, remote rows and marking, and checks the
// outcome in SQL as well as in returned values. Local rows are inserted with plain SQL, so a test
// picks their owner, status and times itself. On the way out, `pendingPush` yields row images that
// are handed back to `markPushed`, which compares them with what the table holds by then. On the
// way in, `applyRemote` weighs each remote row against the local one and the account in use. Notes
// are settled by update time, while folders and transcriptions are settled by whether the local
// row still waits.
constexpr const char *kUser = "6f1c2a4e-0000-4000-8000-00000000000a";
// The same account as `kUser` in another spelling. Tests pass it where matching must ignore case;
// the stored form stays lower case.
constexpr const char *kUserUpper = "6F1C2A4E-0000-4000-8000-00000000000A";
constexpr const char *kOtherUser = "0b7d9e11-0000-4000-8000-00000000000b";

/// 2024-05-01 10:00:00 UTC plus `offset`.
Instant at(milliseconds offset = {})
{
    // The literals in the fixture's inserts are offsets from this instant: 09:00 for a note's
    // `created_at` is `at(-hours(1))`, 08:00 for a folder is `at(-hours(2))`, and 07:00:00.500 for
    // a transcription is `at(-hours(3) + milliseconds(500))`. Moving the base means changing those
    // strings too.
    return Instant{sys_days{year{2024} / 5 / 1} + hours{10} + offset};
}

std::string sql(const std::optional<std::string> &text)
{
    // The quotes are added here so that a missing value becomes the SQL keyword and not the text
    // 'NULL'. The placeholders that receive this result therefore stand unquoted in the insert
    // statements.
    return text ? fmt::format("'{}'", *text) : "NULL";
}

SendableValue text(const char *value)
{
    return SendableValue::string(value);
}

// The update time travels only in the row's own field, not in the payload. No `folder_id` is given
// by default, so a test that needs one adds it through `extra`.
RemoteRow remoteNote(std::string id, Instant updatedAt, Payload extra = {})
{
    // `id` is copied into the payload here, which must happen before the return statement moves it
    // away.
    Payload payload{{"id", SendableValue::string(id)},
                    {"user_id", text(kUser)},
                    {"title", text("Remote title")},
                    {"content_markdown", text("Remote body")},
                    {"created_at", SendableValue::date(at(-hours(1)))},
                    {"deleted_at", SendableValue::null()}};
    for (auto &[key, value] : extra) {
        // Entries of `extra` replace the defaults, for example a different `user_id`; a plain
        // insert would keep the default when the key is already there.
        payload.insert_or_assign(key, value);
    }
    return RemoteRow{std::move(id), updatedAt, std::move(payload)};
}

// `when` is both the row's update time and its `deleted_at`. The payload names no `user_id`, so
// whose row is being deleted has to be decided from the local row.
RemoteRow remoteDelete(std::string id, Instant when)
{
    return RemoteRow{
        id, when, {{"id", SendableValue::string(id)}, {"deleted_at", SendableValue::date(when)}}};
}

// GoogleTest builds a new fixture object for each test, and the tests rely on starting with empty
// tables: several count or list a whole table without clearing it first.
class SyncedTablesTest : public testing::Test {
protected:
    Database &db() { return m_db.database(); }

    // Without a `user` the row is unstamped, and `pendingPush` leaves it out. `created_at` is
    // fixed, so only `updatedAt` decides which side is newer.
    void note(const std::string &id, Instant updatedAt,
              std::optional<std::string> user = std::string(kUser),
              const std::string &status = "pending",
              std::optional<std::string> folder = std::nullopt)
    {
        m_db.exec(fmt::format(
            "INSERT INTO notes (id, folder_id, title, content_markdown, created_at, updated_at, "
            "user_id, sync_status) VALUES ('{}', {}, 'Title', 'Body', '2024-05-01 09:00:00.000', "
            "'{}', {}, '{}')",
            id, sql(folder), DateCodec::format(updatedAt), sql(user), status));
    }
    // No update time is written, because a folder has none in its pushed payload either. The sort
    // order 3 differs from the 0 that a remote folder gets when it lacks one, so the two cannot be
    // confused.
    void folder(const std::string &id, const std::string &status = "pending",
                std::optional<std::string> user = std::string(kUser))
    {
        m_db.exec(fmt::format("INSERT INTO folders (id, parent_id, name, sort_order, created_at, "
                              "user_id, sync_status) VALUES ('{}', NULL, 'Folder', 3, "
                              "'2024-05-01 08:00:00.000', {}, '{}')",
                              id, sql(user), status));
    }
    // The empty `text` beside a filled `original_text` lets tests tell an empty string from null,
    // and shows when an echo has overwritten the row.
    void transcription(const std::string &id, const std::string &status = "pending")
    {
        m_db.exec(fmt::format(
            "INSERT INTO transcriptions (id, timestamp, text, original_text, duration_seconds, "
            "backend, language, error, user_id, sync_status) VALUES ('{}', "
            "'2024-05-01 07:00:00.500', '', 'raw', 2.5, 'whisper', NULL, NULL, '{}', '{}')",
            id, kUser, status));
    }
    std::string value(const std::string &query) { return m_db.value(query); }

    test::TestDatabase m_db;
    // Set to 15:00, five hours after `at()`, so a value filled in from the clock is
    // distinguishable from one taken from a row's time. The clock is declared before the syncables
    // because members are built in that order and theirs needs it.
    test::TestClock m_clock{at(hours(5))};
    NotesSyncable m_notes{m_clock};
    FoldersSyncable m_folders{m_clock};
    TranscriptionsSyncable m_transcriptions{m_clock};
};

TEST_F(SyncedTablesTest, PendingRowsCarryTheirWholeRowImage)
{
    // The folder goes in before the note that refers to it, since the database enforces the
    // foreign key.
    folder("folder-1");
    note("note-1", at(), std::string(kUser), "pending", std::string("folder-1"));
    transcription("tr-1");

    const auto notes = m_notes.pendingPush(std::nullopt, kUser, db());
    ASSERT_EQ(notes.size(), 1u);
    // The last member is the local update time, which for a note equals the `updated_at` in its
    // payload.
    EXPECT_EQ(notes[0], (PendingPush{"note-1",
                                     {{"id", text("note-1")},
                                      {"user_id", text(kUser)},
                                      {"folder_id", text("folder-1")},
                                      {"title", text("Title")},
                                      {"content_markdown", text("Body")},
                                      {"created_at", SendableValue::date(at(-hours(1)))},
                                      {"updated_at", SendableValue::date(at())},
                                      {"deleted_at", SendableValue::null()}},
                                     at()}));

    const auto folders = m_folders.pendingPush(std::nullopt, kUser, db());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].payload, (Payload{{"id", text("folder-1")},
                                           {"user_id", text(kUser)},
                                           {"parent_id", SendableValue::null()},
                                           {"name", text("Folder")},
                                           {"sort_order", SendableValue::integer(3)},
                                           {"created_at", SendableValue::date(at(-hours(2)))},
                                           {"deleted_at", SendableValue::null()}}));

    const auto transcriptions = m_transcriptions.pendingPush(std::nullopt, kUser, db());
    ASSERT_EQ(transcriptions.size(), 1u);
    // The image has no `deleted_at`: transcriptions are removed outright, and their deletions go
    // out through `pendingDeletes`. The empty text must be sent as an empty string, while the
    // missing language and error are sent as null.
    EXPECT_EQ(transcriptions[0].payload,
              (Payload{{"id", text("tr-1")},
                       {"user_id", text(kUser)},
                       {"timestamp", SendableValue::date(at(-hours(3) + milliseconds(500)))},
                       {"text", text("")},
                       {"original_text", text("raw")},
                       {"duration_seconds", SendableValue::real(2.5)},
                       {"backend", text("whisper")},
                       {"language", SendableValue::null()},
                       {"error", SendableValue::null()}}));
    // A transcription carries no update time of its own, so its `timestamp` stands in, down to the
    // millisecond.
    EXPECT_EQ(transcriptions[0].localUpdatedAt, at(-hours(3) + milliseconds(500)));
}

TEST_F(SyncedTablesTest, CollectsOnlyStampedPendingRowsOldestFirstInBatches)
{
    // Inserted newest first, so the order comes from the query, not from insertion.
    for (int i = 249; i >= 0; --i) {
        // The number in the id is the minute after 10:00, so note-199 was updated at 13:19 and the
        // expected order can be read from the ids.
        note(fmt::format("note-{:03}", i), at(minutes(i)));
    }
    // These three are an hour older than note-000. If one slipped through the filter, it would
    // head the first batch and fail the check on `front()`.
    note("no-owner", at(-hours(1)), std::nullopt);
    note("already-synced", at(-hours(1)), std::string(kUser), "synced");
    note("other-account", at(-hours(1)), std::string(kOtherUser));

    const auto first = m_notes.pendingPush(std::nullopt, kUser, db());
    // 250 rows qualify, and one call returns at most 200 of them.
    ASSERT_EQ(first.size(), 200u);
    EXPECT_EQ(first.front().id, "note-000");
    EXPECT_EQ(first[1].id, "note-001");
    EXPECT_EQ(first.back().id, "note-199");

    // Marking is what moves the queue on: the rows sent drop out of the pending set, which leaves
    // 250 - 200 = 50 for the next call.
    m_notes.markPushed(first, at(hours(9)), db());
    const auto second = m_notes.pendingPush(at(), kUserUpper, db());
    ASSERT_EQ(second.size(), 50u);
    EXPECT_EQ(second.front().id, "note-200");
    EXPECT_EQ(second.back().id, "note-249");
}

TEST_F(SyncedTablesTest, NewerRemoteNoteWinsAndAnEqualOneIsSkipped)
{
    note("note-a", at());

    // Equal times count as not newer. The local row keeps its title and, just as important, its
    // pending status, so it is still sent.
    m_notes.applyRemote({remoteNote("note-a", at())}, kUser, db());
    EXPECT_EQ(value("SELECT title || '|' || sync_status FROM notes WHERE id = 'note-a'"),
              "Title|pending");

    // One millisecond is enough to win, even over a local edit that has not been sent. The row
    // turns synced, and both time columns take the remote time.
    m_notes.applyRemote({remoteNote("note-a", at(milliseconds(1)))}, kUser, db());
    EXPECT_EQ(value("SELECT title || '|' || sync_status || '|' || updated_at || '|' || "
                    "remote_updated_at FROM notes WHERE id = 'note-a'"),
              "Remote title|synced|2024-05-01 10:00:00.001|2024-05-01 10:00:00.001");
}

TEST_F(SyncedTablesTest, UpperCaseIdsAreStoredAndComparedInLowerCase)
{
    note("note-a", at());
    auto older = remoteNote("NOTE-A", at(-hours(1)), {{"user_id", text(kUserUpper)}});
    m_notes.applyRemote({older}, kUserUpper, db());
    EXPECT_EQ(value("SELECT title FROM notes WHERE id = 'note-a'"), "Title");

    auto newer = remoteNote("NOTE-A", at(hours(1)), {{"user_id", text(kUserUpper)}});
    m_notes.applyRemote({newer}, kUserUpper, db());
    // There is no WHERE clause, so a second row stored under the upper-case id would show up here
    // as a duplicate.
    EXPECT_EQ(m_db.rows("SELECT id, title, user_id FROM notes"),
              std::vector<std::string>{fmt::format("note-a|Remote title|{}", kUser)});
}

TEST_F(SyncedTablesTest, RemoteRowsFillMissingColumnsByTheirRules)
{
    // With no local row to compare against, the age of the remote note does not matter: one from
    // 48 hours earlier is still inserted.
    m_notes.applyRemote({remoteNote("new-note", at(-hours(48)))}, kUser, db());
    EXPECT_EQ(value("SELECT title || '|' || sync_status FROM notes WHERE id = 'new-note'"),
              "Remote title|synced");

    // The payload has no id, so that comes from the row itself. A missing `sort_order` becomes 0,
    // and a missing `created_at` becomes the clock's 15:00, not the row's 10:00.
    m_folders.applyRemote({{"f-1", at(), {{"user_id", text(kUser)}, {"name", text("Inbox")}}}},
                          kUser, db());
    EXPECT_EQ(value("SELECT name || '|' || sort_order || '|' || created_at FROM folders"),
              "Inbox|0|2024-05-01 15:00:00.000");

    struct Case {
        const char *id;
        std::optional<SendableValue> duration;
        const char *expected;
    };
    // Both numeric kinds are accepted, so 3 is stored as 3.0. The text "3" is not parsed and falls
    // back to 0.0, as a missing value does.
    const Case cases[] = {
        {"whole-as-integer", SendableValue::integer(3), "3.0"},
        {"fraction", SendableValue::real(2.5), "2.5"},
        {"missing", std::nullopt, "0.0"},
        {"text", text("3"), "0.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        Payload payload{{"user_id", text(kUser)}, {"text", text("hello")}};
        // The key is left out altogether for the missing case; a null value would be a different
        // input.
        if (c.duration) {
            payload.emplace("duration_seconds", *c.duration);
        }
        m_transcriptions.applyRemote({{c.id, at(), payload}}, kUser, db());
        // Formatting to one decimal makes the comparison independent of how SQLite stores the
        // number. The missing `timestamp` falls back to the row's 10:00, unlike a folder's
        // `created_at`, which uses the clock.
        EXPECT_EQ(value(fmt::format("SELECT printf('%.1f', duration_seconds) || '|' || timestamp "
                                    "FROM transcriptions WHERE id = '{}'",
                                    c.id)),
                  std::string(c.expected) + "|2024-05-01 10:00:00.000");
    }
}

TEST_F(SyncedTablesTest, TextThatReadsAsADateStaysTextUnlessItsColumnHoldsADate)
{
    // The column decides, not the look of the value. The title keeps its +02:00 text untouched, a
    // date sent for the body is written as ISO text ending in Z, and the text for `created_at` is
    // parsed and stored in the database's own format.
    m_notes.applyRemote({remoteNote("note-a", at(),
                                    {{"title", text("2024-05-01T10:00:00+02:00")},
                                     {"content_markdown", SendableValue::date(at())},
                                     {"created_at", text("2024-05-01T08:00:00.250Z")}})},
                        kUser, db());
    EXPECT_EQ(m_db.rows("SELECT title, content_markdown, created_at FROM notes"),
              std::vector<std::string>{"2024-05-01T10:00:00+02:00|2024-05-01T10:00:00.000Z|"
                                       "2024-05-01 08:00:00.250"});
}

TEST_F(SyncedTablesTest, RemoteDeletes)
{
    note("older", at());
    note("newer-locally", at(hours(2)));
    folder("kept-folder", "synced");
    transcription("tr-1", "synced");
    note("foreign", at(), std::string(kOtherUser));

    // The deletes are all dated 11:00. That is later than the 10:00 of "older", which is deleted,
    // but earlier than the 12:00 of "newer-locally", which survives. "foreign" is also older than
    // its delete, so only its owner protects it.
    m_notes.applyRemote({remoteDelete("older", at(hours(1)))}, kUser, db());
    m_notes.applyRemote({remoteDelete("newer-locally", at(hours(1)))}, kUser, db());
    m_notes.applyRemote({remoteDelete("foreign", at(hours(1)))}, kUser, db());
    // A delete for an unknown id must not create a row as a marker.
    m_folders.applyRemote({remoteDelete("never-seen", at(hours(1)))}, kUser, db());
    m_transcriptions.applyRemote({remoteDelete("tr-1", at(hours(1)))}, kUser, db());

    // A deleted note stays in the table with `deleted_at` and `updated_at` set to the remote time,
    // whereas the transcription's row is gone.
    EXPECT_EQ(m_db.rows("SELECT id, title, user_id, deleted_at, updated_at, sync_status FROM notes "
                        "ORDER BY id"),
              (std::vector<std::string>{
                  fmt::format("foreign|Title|{}|NULL|2024-05-01 10:00:00.000|pending", kOtherUser),
                  fmt::format("newer-locally|Title|{}|NULL|2024-05-01 12:00:00.000|pending", kUser),
                  fmt::format("older|Title|{}|2024-05-01 11:00:00.000|2024-05-01 "
                              "11:00:00.000|synced",
                              kUser)}));
    EXPECT_EQ(value("SELECT group_concat(id) FROM folders"), "kept-folder");
    EXPECT_EQ(value("SELECT count(*) FROM transcriptions"), "0");
}

TEST_F(SyncedTablesTest, AForeignKeyFailureRollsTheWholeCallBack)
{
    const auto error = test::thrownBy<PersistenceError>([&] {
        // The valid note comes first on purpose: it could be stored by itself, so a count of 0
        // afterwards proves that one bad row undoes the whole batch.
        m_notes.applyRemote({remoteNote("fine", at()),
                             remoteNote("orphan", at(), {{"folder_id", text("no-such-folder")}})},
                            kUser, db());
    });
    EXPECT_EQ(error.kind(), PersistenceError::Kind::WriteFailed);
    EXPECT_NE(error.text().find("FOREIGN KEY"), std::string::npos) << error.text();
    EXPECT_EQ(value("SELECT count(*) FROM notes"), "0");
}

TEST_F(SyncedTablesTest, RowsOfAnotherAccountAreIgnored)
{
    // An explicit null owner is refused too; it is not taken to mean the current account.
    m_notes.applyRemote({remoteNote("theirs", at(), {{"user_id", text(kOtherUser)}}),
                         remoteNote("no-owner", at(), {{"user_id", SendableValue::null()}})},
                        kUser, db());
    m_folders.applyRemote({{"f", at(), {{"user_id", text(kOtherUser)}, {"name", text("x")}}}},
                          kUser, db());
    m_transcriptions.applyRemote({{"t", at(), {{"user_id", text(kOtherUser)}}}}, kUser, db());
    // Counts cannot be negative, so a sum of 0 means that all three tables are empty.
    EXPECT_EQ(value("SELECT (SELECT count(*) FROM notes) + (SELECT count(*) FROM folders) + "
                    "(SELECT count(*) FROM transcriptions)"),
              "0");
}

TEST_F(SyncedTablesTest, EchoesDoNotOverwriteWaitingFoldersOrTranscriptions)
{
    folder("waiting");
    folder("in-step", "synced");
    transcription("tr-waiting");

    // Both rows carry the same time, so the local status alone decides: the waiting folder keeps
    // its name, and the synced one takes the remote name.
    m_folders.applyRemote({{"waiting", at(), {{"user_id", text(kUser)}, {"name", text("Old")}}},
                           {"in-step", at(), {{"user_id", text(kUser)}, {"name", text("New")}}}},
                          kUser, db());
    m_transcriptions.applyRemote(
        {{"tr-waiting", at(), {{"user_id", text(kUser)}, {"text", text("echo")}}}}, kUser, db());

    EXPECT_EQ(m_db.rows("SELECT id, name, sync_status FROM folders ORDER BY id"),
              (std::vector<std::string>{"in-step|New|synced", "waiting|Folder|pending"}));
    // Nothing before the bar means the local empty text survived instead of "echo".
    EXPECT_EQ(value("SELECT text || '|' || sync_status FROM transcriptions"), "|pending");
}

TEST_F(SyncedTablesTest, MarkPushedMarksOnlyRowsThatStillHoldWhatWasSent)
{
    note("a", at());
    note("b", at(milliseconds(1)));
    auto pushed = m_notes.pendingPush(std::nullopt, kUser, db());
    // An id with no local row, as when it vanished during the upload. It must neither stop the
    // other rows from being marked nor add a row.
    pushed.push_back(PendingPush{"missing", {{"id", text("missing")}}, at()});

    m_notes.markPushed(pushed, at(hours(3)), db());
    // `remote_updated_at` takes the time passed to `markPushed`, 13:00, and not each note's own
    // update time.
    EXPECT_EQ(m_db.rows("SELECT id, sync_status, remote_updated_at FROM notes ORDER BY id"),
              (std::vector<std::string>{"a|synced|2024-05-01 13:00:00.000",
                                        "b|synced|2024-05-01 13:00:00.000"}));
}

TEST_F(SyncedTablesTest, SaveBetweenCollectAndMarkStaysPending)
{
    FoldersStore folders(db());
    NotesStore notes(db(), m_clock);
    folder("f");
    note("n", at());
    const auto pushedFolders = m_folders.pendingPush(std::nullopt, kUser, db());
    const auto pushedNotes = m_notes.pendingPush(std::nullopt, kUser, db());

    // Saved while the upload was on its way.
    folders.rename("f", "Renamed");
    auto record = *notes.find("n");
    record.title = "Edited";
    notes.save(record);
    // `pendingPush` only picks rows stamped with the account, so the edited note needs its owner
    // for the last two checks to find it.
    m_db.exec(fmt::format("UPDATE notes SET user_id = '{}'", kUser)); // the next stamp

    // The images still hold "Folder" and "Title" while the rows hold the new values. Marking them
    // synced would mean the edits are never sent.
    m_folders.markPushed(pushedFolders, at(hours(3)), db());
    m_notes.markPushed(pushedNotes, at(hours(3)), db());
    EXPECT_EQ(value("SELECT sync_status FROM folders"), "pending");
    EXPECT_EQ(value("SELECT sync_status FROM notes"), "pending");
    ASSERT_EQ(m_notes.pendingPush(std::nullopt, kUser, db()).size(), 1u);
    EXPECT_EQ(m_notes.pendingPush(std::nullopt, kUser, db())[0].payload.at("title"),
              text("Edited"));
}

TEST_F(SyncedTablesTest, LocalEditsOfASyncedRowWaitToBePushedAgain)
{
    FoldersStore folders(db());
    NotesStore notes(db(), m_clock);
    struct Case {
        const char *name;
        std::function<void()> edit;
        const Syncable &table;
    };
    // The order matters: the cases share one folder and one note, and the restore needs the note
    // that the case before it deleted.
    const Case cases[] = {
        {"rename a folder", [&] { folders.rename("f", "Renamed"); }, m_folders},
        {"delete a folder", [&] { folders.softDelete("f", at(hours(1))); }, m_folders},
        {"delete a note", [&] { notes.softDelete("n", at(hours(1))); }, m_notes},
        {"restore a note", [&] { notes.restore("n"); }, m_notes},
    };
    folder("f", "synced");
    note("n", at(), std::string(kUser), "synced");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts both rows back in step, so a row found waiting afterwards can only come from this
        // case's edit.
        m_db.exec("UPDATE folders SET sync_status = 'synced'; "
                  "UPDATE notes SET sync_status = 'synced'");
        c.edit();
        // Soft-deleted rows must be collected as well, since the push is how their `deleted_at`
        // reaches the backend.
        const auto waiting = c.table.pendingPush(std::nullopt, kUser, db());
        ASSERT_EQ(waiting.size(), 1u);
        // Nothing changed since the collection, so the mark must take effect and the edit is sent
        // only once.
        c.table.markPushed(waiting, at(hours(2)), db());
        EXPECT_TRUE(c.table.pendingPush(std::nullopt, kUser, db()).empty());
    }
}

TEST_F(SyncedTablesTest, DeletedTranscriptionsWaitUntilTheBackendHasDeletedThem)
{
    transcription("pushed-1");
    transcription("pushed-2");
    // This row has no owner, so its deletion belongs to no account and must not be listed.
    m_db.exec("INSERT INTO transcriptions (id, timestamp, text, duration_seconds, backend) "
              "VALUES ('never-stamped', '2024-05-01 07:00:00.000', '', 1, 'whisper')");
    // Plain SQL is enough for a deletion to be noted, without a call to a store. Deleting pushed-2
    // before pushed-1 reverses the order of both insertion and ids, so the expected list proves
    // that deletions come out in the order they happened.
    m_db.exec("DELETE FROM transcriptions WHERE id IN ('pushed-2', 'never-stamped')");
    m_db.exec("DELETE FROM transcriptions WHERE id = 'pushed-1'");

    EXPECT_EQ(m_transcriptions.pendingDeletes(kUserUpper, db()),
              (std::vector<std::string>{"pushed-2", "pushed-1"}));
    EXPECT_TRUE(m_transcriptions.pendingDeletes(kOtherUser, db()).empty());
    EXPECT_TRUE(m_notes.pendingDeletes(kUser, db()).empty());

    // Only the confirmed id leaves the list; the other keeps waiting for its own confirmation.
    m_transcriptions.markDeleted({"pushed-2"}, db());
    EXPECT_EQ(m_transcriptions.pendingDeletes(kUser, db()), std::vector<std::string>{"pushed-1"});
}

TEST_F(SyncedTablesTest, ARemoteDeleteIsNotSentBack)
{
    transcription("tr-1", "synced");
    m_transcriptions.applyRemote({remoteDelete("tr-1", at())}, kUser, db());
    EXPECT_EQ(value("SELECT count(*) FROM transcriptions"), "0");
    // An ordinary delete of a stamped row is noted for sending, as the test above shows. One
    // applied from the remote side must leave no such note, or it would be sent straight back.
    EXPECT_TRUE(m_transcriptions.pendingDeletes(kUser, db()).empty());
}

} // namespace
} // namespace sayvelo
