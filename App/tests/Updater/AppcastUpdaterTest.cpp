// The update engine against a local feed server: checks, dialogs, the checked download, the
// schedule.
#include "UpdateTestSupport.hpp"

#include <Updater/AppcastUpdater.hpp>
#include <Updater/UpdateError.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/RealClock.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateAlert::Kind;

// Runs an AppcastUpdater with a curl client and a thread pool against a local HTTP server, while
// the clock, main queue, dialogs and delegate are ones the test controls. A check fetches the
// feed, the test pumps the ManualMainQueue until the result arrives, and picking a button on the
// recorded offer starts the download. The server's handler reads the fixture's feed, served and
// status members at each request, so a test changes the answers by assigning to them between
// checks. This delegate records its calls as text for easy comparison.
class RecordingDelegate final : public UpdateEngineDelegate {
public:
    void didFindValidUpdate(const AppcastItem &item) override
    {
        calls.push_back("found " + item.displayVersion + " " + item.version);
    }
    void didNotFindUpdate() override { calls.push_back("none"); }
    std::vector<std::string> calls;
};

// Nineteen bytes, counting the newline. UserCheckTellsTheDelegateAndShowsTheResult states that
// length as a literal, so keep the two in step.
const std::string kPackage = "the update's bytes\n";

class AppcastUpdaterTest : public ::testing::Test {
protected:
    // The server goes first: its handler reads members declared after it, which would be gone
    // while a request still in hand was answered.
    ~AppcastUpdaterTest() override { server.stop(); }

    AppcastUpdaterTest()
    {
        server.setHandler([this](const test::RecordedRequest &request) {
            if (request.path == "/appcast.xml") {
                test::ScriptedResponse response;
                response.status = feedStatus;
                response.contentType = "application/rss+xml";
                response.body = feed;
                return response;
            }
            if (request.path == "/files/Sayvelo-2.1.tar.gz") {
                test::ScriptedResponse response;
                response.status = fileStatus;
                response.contentType = "application/octet-stream";
                response.body = served;
                return response;
            }
            test::ScriptedResponse missing;
            missing.status = 404;
            return missing;
        });
        // Made in the constructor body because its settings need the server's address and the
        // signer's public key. The running app is build 300, version 2.0, so the fixture's default
        // feed with build 310 holds an update. The signer's own key is given here, which is why
        // files signed by it pass.
        updater = std::make_unique<AppcastUpdater>(
            AppcastUpdater::Config{server.baseUrl() + "/appcast.xml",
                                   *UpdatePublicKey::fromBase64(signer.publicKeyBase64()), "300",
                                   "2.0", folder(), std::chrono::hours(24)},
            AppcastUpdater::Services{http, pool, queue, clock, alerts}, delegate);
    }

    // Only the temporary directory above this path exists at the start. That lets a test tell
    // whether a download has created the folder.
    fs::path folder() const { return dir.path() / "cache" / "sayvelo" / "updates"; }

    // Length and signature are passed in, not worked out from the served bytes, so the feed and
    // the file can disagree. The arguments go into the XML without escaping; digits and base64
    // need none.
    std::string feedWith(const std::string &build, std::int64_t length,
                         const std::string &signature) const
    {
        return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><title>Sayvelo</title><sparkle:version>)" +
               build +
               R"(</sparkle:version><sparkle:shortVersionString>2.1</sparkle:shortVersionString>
<enclosure url=")" +
               server.baseUrl() + "/files/Sayvelo-2.1.tar.gz\" length=\"" + std::to_string(length) +
               "\" sparkle:edSignature=\"" + signature + "\"/></item></channel></rss>";
    }

    bool settled()
    {
        // Passes over the Checking alert and stops at the first alert of another kind. Old entries
        // count too: a test that checks more than once must clear alerts.entries before each
        // check, or this returns at once on the previous result.
        return queue.runUntil([this] {
            for (const auto &entry : alerts.entries) {
                if (entry.alert.kind != Kind::Checking) {
                    return true;
                }
            }
            return false;
        });
    }

    test::TempDir dir;
    test::TestHttpServer server;
    test::TestSigner signer;
    // This initialiser calls feedWith, which asks the server for its address, and it signs with
    // signer. Both must therefore stay declared above it.
    std::string feed =
        feedWith("310", static_cast<std::int64_t>(kPackage.size()), signer.signBase64(kPackage));
    int feedStatus = 200;
    int fileStatus = 200;
    std::string served = kPackage;
    // Transfers are real and so run on real time, while the updater's schedule follows the
    // ManualClock below and moves only when a test advances it.
    CurlHTTPClient http{test::realClock()};
    ManualClock clock;
    ManualMainQueue queue;
    test::RecordingUpdateAlerts alerts;
    RecordingDelegate delegate;
    ThreadPool pool{2};
    // Declared last so that it is destroyed before the queue, clock, alerts, delegate and pool it
    // was given.
    std::unique_ptr<AppcastUpdater> updater;
};

TEST_F(AppcastUpdaterTest, UserCheckTellsTheDelegateAndShowsTheResult)
{
    struct Case {
        const char *name;
        std::string build;
        int status;
        Kind shown;
        std::vector<std::string> delegateCalls;
    };
    // Against the running build 300, 310 is newer, 300 equal and 290 older. On a server error the
    // delegate must hear nothing, because "none" would claim there is no update when the answer is
    // unknown.
    const Case cases[] = {
        {"newer", "310", 200, Kind::UpdateAvailable, {"found 2.1 310"}},
        {"equal", "300", 200, Kind::UpToDate, {"none"}},
        {"older", "290", 200, Kind::UpToDate, {"none"}},
        {"server error", "310", 500, Kind::Failed, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so leftovers from the last one would satisfy settled() and
        // spoil the exact comparisons below.
        alerts.entries.clear();
        delegate.calls.clear();
        feed = feedWith(c.build, 19, signer.signBase64(kPackage));
        feedStatus = c.status;

        updater->checkForUpdates();
        // The Checking alert has to be up when checkForUpdates returns, before the queue has been
        // run.
        ASSERT_FALSE(alerts.entries.empty());
        EXPECT_EQ(alerts.entries.front().alert.kind, Kind::Checking);
        ASSERT_TRUE(settled());
        EXPECT_TRUE(alerts.entries.front().dismissed);
        EXPECT_EQ(alerts.kinds(), (std::vector<Kind>{Kind::Checking, c.shown}));
        EXPECT_EQ(delegate.calls, c.delegateCalls);
    }
}

TEST_F(AppcastUpdaterTest, UpdateAvailableOffersDownloadAndLater)
{
    updater->checkForUpdates();
    ASSERT_TRUE(settled());
    // This refers into alerts.entries, so it must not be used after choose: a further alert could
    // make the vector move its elements.
    const auto &offer = alerts.entries.back().alert;
    EXPECT_EQ(offer.title, "Version 2.1 available");
    EXPECT_EQ(offer.buttons, (std::vector<std::string>{"Download", "Later"}));

    // Index 1 is "Later". The single request counted is the one for the feed, so declining neither
    // fetches the file nor creates the folder.
    alerts.choose(Kind::UpdateAvailable, 1);
    queue.runUntilIdle();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(fs::exists(folder()));
}

// Only a file whose length and signature match the feed is kept and handed to the user.
TEST_F(AppcastUpdaterTest, DownloadKeepsOnlyTheSignedFile)
{
    struct Case {
        const char *name;
        std::string served;
        int status;
        bool kept;
    };
    std::string tampered = kPackage;
    // Changing one byte keeps the length at 19, so the length check passes and only the signature
    // can give this file away.
    tampered[0] = 'T';
    // Against the 19 bytes stated in the feed, the longer file has 24 and the shorter one 5. The
    // 404 case shows that a failed transfer ends like a failed check.
    const Case cases[] = {
        {"intact", kPackage, 200, true},
        {"tampered", tampered, 200, false},
        {"longer than stated", kPackage + "extra", 200, false},
        {"shorter than stated", kPackage.substr(0, 5), 200, false},
        {"missing", "", 404, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The intact case leaves a file behind, which would make the later checks for its absence
        // fail.
        fs::remove_all(folder());
        alerts.entries.clear();
        alerts.revealed.clear();
        served = c.served;
        fileStatus = c.status;

        updater->checkForUpdates();
        ASSERT_TRUE(settled());
        alerts.choose(Kind::UpdateAvailable, 0);
        // The offer is the last alert when its button is picked, so another kind in last place
        // means the download has ended, well or badly.
        ASSERT_TRUE(queue.runUntil(
            [&] { return alerts.entries.back().alert.kind != Kind::UpdateAvailable; }));

        const fs::path file = folder() / "Sayvelo-2.1.tar.gz";
        if (c.kept) {
            EXPECT_EQ(alerts.entries.back().alert.kind, Kind::Downloaded);
            EXPECT_EQ(test::TempDir::read(file), kPackage);
            EXPECT_EQ(alerts.revealed, std::vector<fs::path>{file});
            // The mask drops the set-id and sticky bits; what is left must be 0700.
            EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
        } else {
            EXPECT_EQ(alerts.entries.back().alert.kind, Kind::Failed);
            EXPECT_TRUE(alerts.revealed.empty());
            EXPECT_FALSE(fs::exists(file));
            // concat appends without a separator, giving Sayvelo-2.1.tar.gz.part. A refused
            // download must not leave a partial file under that name either.
            EXPECT_FALSE(fs::exists(fs::path(file).concat(".part")));
        }
    }
    EXPECT_EQ(UpdateError::invalidSignature("x").userMessage().find("improperly signed") !=
                  std::string::npos,
              true);
}

// The enclosure's name cannot lead the file out of the download folder.
TEST_F(AppcastUpdaterTest, DownloadStaysInsideTheCacheFolder)
{
    const std::string signature = signer.signBase64(kPackage);
    // %2F is an escaped slash, so a decoded name would read ../../escape and climb two levels out
    // of the folder. The item also has no title, display version or length, and must still be
    // offered and downloaded.
    feed = R"(<?xml version="1.0"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
<sparkle:version>310</sparkle:version><enclosure url=")" +
           server.baseUrl() + R"(/files/..%2F..%2Fescape" sparkle:edSignature=")" + signature +
           R"("/></item></channel></rss>)";
    // The fixture's own handler would answer 404 for this path, so it is replaced by one that
    // serves the package for everything but the feed.
    server.setHandler([this](const test::RecordedRequest &request) {
        test::ScriptedResponse response;
        response.body = request.path == "/appcast.xml" ? feed : kPackage;
        return response;
    });
    updater->checkForUpdates();
    ASSERT_TRUE(settled());
    alerts.choose(Kind::UpdateAvailable, 0);
    ASSERT_TRUE(queue.runUntil([&] { return !alerts.revealed.empty(); }));
    EXPECT_EQ(alerts.revealed.front().parent_path(), folder());
    // The last segment of the address, ..%2F..%2Fescape, is kept undecoded. Without its percent
    // signs and leading dots it becomes 2F..2Fescape, a plain file name.
    EXPECT_EQ(alerts.revealed.front().filename(), "2F..2Fescape");
}

// The download folder may already exist when the update arrives, made by someone else (in the
// shared temporary directory, anyone can): only one this user alone owns is written to.
TEST_F(AppcastUpdaterTest, DownloadOnlyIntoAFolderOfThisUserAlone)
{
    enum class Prepared { AnotherUsersFolder, LinkToAnotherFolder, OwnFolderOpenToAll };
    struct Case {
        const char *name;
        Prepared prepared;
        bool kept;
    };
    // The other user's folder comes last because its preparation can fail, and GTEST_SKIP then
    // leaves the whole test. By that point the other two cases have run.
    const Case cases[] = {
        {"a link in the folder's place", Prepared::LinkToAnotherFolder, false},
        {"this user's folder, open to all", Prepared::OwnFolderOpenToAll, true},
        {"another user's folder", Prepared::AnotherUsersFolder, false},
    };
    const fs::path elsewhere = dir.path() / "elsewhere";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // On a link this removes the link and not what it points to, so the target is cleared
        // separately. Only the parent is made again, since each case puts its own thing in the
        // folder's place.
        fs::remove_all(folder());
        fs::remove_all(elsewhere);
        fs::create_directories(folder().parent_path());
        switch (c.prepared) {
        case Prepared::AnotherUsersFolder:
            fs::create_directory(folder());
            // With write access open to all, permissions cannot be what stops the download; the
            // refusal has to come from the ownership.
            fs::permissions(folder(), fs::perms::all);
            // Tests run as root here; elsewhere no folder can be handed to another user.
            if (::chown(folder().c_str(), 65534, 65534) != 0) {
                GTEST_SKIP() << "cannot give a folder to another user: " << std::strerror(errno);
            }
            break;
        case Prepared::LinkToAnotherFolder:
            fs::create_directory(elsewhere);
            // The target belongs to this user, so it is the link itself that must be refused.
            fs::create_directory_symlink(elsewhere, folder());
            break;
        case Prepared::OwnFolderOpenToAll:
            fs::create_directory(folder());
            fs::permissions(folder(), fs::perms::all);
            break;
        }
        alerts.entries.clear();

        updater->checkForUpdates();
        ASSERT_TRUE(settled());
        alerts.choose(Kind::UpdateAvailable, 0);
        ASSERT_TRUE(queue.runUntil(
            [&] { return alerts.entries.back().alert.kind != Kind::UpdateAvailable; }));

        if (c.kept) {
            EXPECT_EQ(alerts.entries.back().alert.kind, Kind::Downloaded);
            // The folder was open to all a moment ago. It is accepted because this user owns it,
            // but it must have been narrowed to 0700.
            EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
        } else {
            EXPECT_EQ(alerts.entries.back().alert.kind, Kind::Failed);
            // For a link, look in the folder it leads to, where a followed link would have put the
            // file. A refusal must leave nothing there, not even a partial file.
            EXPECT_TRUE(fs::is_empty(fs::is_symlink(folder()) ? elsewhere : folder()));
        }
    }
}

TEST_F(AppcastUpdaterTest, BackgroundChecksRunAtStartThenEvery24HoursUntilStopped)
{
    updater->start();
    // The clock has not moved yet, so this first check comes from start itself.
    ASSERT_TRUE(queue.runUntil([&] { return delegate.calls.size() == 1; }));
    EXPECT_EQ(delegate.calls.front(), "found 2.1 310");

    // One second short of the interval nothing may be queued; the next second makes the second
    // check due.
    clock.advance(std::chrono::hours(24) - std::chrono::seconds(1));
    EXPECT_EQ(queue.runUntilIdle(), 0u);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(queue.runUntil([&] { return delegate.calls.size() == 2; }));
    // Two checks, two requests: both fetched the feed, and finding an update in the background did
    // not download it.
    EXPECT_EQ(server.requestCount(), 2u);
    // Background checks never open a dialog.
    EXPECT_TRUE(alerts.entries.empty());

    updater->stop();
    // stop has to take the scheduled check off the clock. Three more days would otherwise bring
    // further requests.
    EXPECT_EQ(clock.pendingTasks(), 0u);
    clock.advance(std::chrono::hours(72));
    EXPECT_EQ(queue.runUntilIdle(), 0u);
    EXPECT_EQ(server.requestCount(), 2u);
}

} // namespace
} // namespace sayvelo
