// Our crash-report client against a local envelope endpoint: sessions, crashes, hangs.
#include <Telemetry/CrashReporter.hpp>
#include <Telemetry/SentryBootstrap.hpp>

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <TestSupport/ChildExit.hpp>
#include <TestSupport/PlantedFile.hpp>
#include <TestSupport/RealClock.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace sayvelo {
namespace {

namespace fs = std::filesystem;

struct Envelope {
    nlohmann::json header;
    std::vector<std::pair<std::string, nlohmann::json>> items;

    std::vector<nlohmann::json> itemsOf(const std::string &type) const
    {
        std::vector<nlohmann::json> found;
        for (const auto &[itemType, payload] : items) {
            if (itemType == type) {
                found.push_back(payload);
            }
        }
        return found;
    }
};

Envelope parseEnvelope(const std::string &body)
{
    Envelope envelope;
    std::istringstream in(body);
    std::string line;
    std::getline(in, line);
    envelope.header = nlohmann::json::parse(line);
    while (std::getline(in, line) && !line.empty()) {
        const auto itemHeader = nlohmann::json::parse(line);
        std::string payload;
        std::getline(in, payload);
        EXPECT_EQ(itemHeader["length"].get<std::size_t>(), payload.size());
        envelope.items.emplace_back(itemHeader["type"], nlohmann::json::parse(payload));
    }
    return envelope;
}

/// Runs the crashing process with `arguments` and returns how it ended (`test::exitStatus`).
std::optional<int> runToTheEnd(const std::vector<std::string> &arguments)
{
    std::vector<std::string> texts = {CRASH_TEST_CHILD};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    return test::exitStatus(pid);
}

class CrashReporterTest : public ::testing::Test {
protected:
    // The server goes first: its handler reads members declared after it, which would be gone
    // while a request still in hand was answered.
    ~CrashReporterTest() override { server.stop(); }

    CrashReporterTest()
    {
        server.setHandler([this](const test::RecordedRequest &) {
            test::ScriptedResponse response;
            response.status = status;
            response.body = "{}";
            return response;
        });
    }

    CrashReportOptions options() const
    {
        CrashReportOptions options;
        options.dsn = "http://pubkey@127.0.0.1:" + std::to_string(server.port()) + "/42";
        options.releaseName = "ai.sayvelo@2.1+310";
        options.environment = "release";
        options.beforeSend = &SentryBootstrap::beforeSend;
        return options;
    }

    std::vector<Envelope> envelopes() const
    {
        std::vector<Envelope> result;
        for (const auto &request : server.requests()) {
            EXPECT_EQ(request.path, "/api/42/envelope/");
            EXPECT_NE(request.header("X-Sentry-Auth").find("sentry_key=pubkey"), std::string::npos);
            EXPECT_EQ(request.header("Content-Type"), "application/x-sentry-envelope");
            EXPECT_EQ(request.body.find("ip_address"), std::string::npos);
            result.push_back(parseEnvelope(request.body));
        }
        return result;
    }

    std::vector<nlohmann::json> sent(const std::string &type) const
    {
        std::vector<nlohmann::json> all;
        for (const auto &envelope : envelopes()) {
            for (auto &payload : envelope.itemsOf(type)) {
                all.push_back(std::move(payload));
            }
        }
        return all;
    }

    std::size_t pendingRecords() const
    {
        std::size_t count = 0;
        for (const auto &entry : fs::directory_iterator(folder)) {
            count += entry.path().extension() == ".crash" ? 1 : 0;
        }
        return count;
    }

    test::TempDir dir;
    fs::path folder = dir.path() / "state" / "sayvelo" / "crashes";
    test::TestHttpServer server;
    int status = 200;
    CurlHTTPClient http{test::realClock()};
    ManualClock clock;
    ManualMainQueue queue;
};

TEST_F(CrashReporterTest, SessionIsReportedAtStartAndAtCleanExit)
{
    {
        CrashReporter reporter(http, clock, folder);
        ASSERT_TRUE(reporter.start(options(), queue));
        reporter.flush();
        const auto started = sent("session");
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0]["init"], true);
        EXPECT_EQ(started[0]["status"], "ok");
        EXPECT_EQ(started[0]["attrs"]["release"], "ai.sayvelo@2.1+310");
        EXPECT_EQ(started[0]["attrs"]["environment"], "release");

        reporter.close();
        reporter.flush();
        const auto sessions = sent("session");
        ASSERT_EQ(sessions.size(), 2u);
        EXPECT_EQ(sessions[1]["sid"], started[0]["sid"]);
        EXPECT_EQ(sessions[1]["init"], false);
        EXPECT_EQ(sessions[1]["status"], "exited");
    }
    // A clean exit leaves nothing for the next start to mark.
    CrashReporter next(http, clock, folder);
    ASSERT_TRUE(next.start(options(), queue));
    next.flush();
    const auto sessions = sent("session");
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[2]["init"], true);
    EXPECT_NE(sessions[2]["sid"], sessions[0]["sid"]);
    EXPECT_TRUE(sent("event").empty());
}

// A process that crashes leaves one spool record and dies of its signal; the next start names
// the crash, sends it once through the hook and marks the crashed run's session crashed. The
// crashing process is started afresh, as the application is: a fork of this threaded test
// process could inherit a lock another thread held (the sanitizer's allocator takes none around
// fork) and hang before it ever crashed.
TEST_F(CrashReporterTest, CrashOfAProcessIsSentAtItsNextStart)
{
    struct Case {
        const char *crash;
        int signal;
        const char *type;
        const char *mechanism;
    };
    const Case cases[] = {
        {"segfault", SIGSEGV, "SIGSEGV", "signalhandler"},
        {"overflow", SIGSEGV, "SIGSEGV", "signalhandler"},
        {"uncaught", SIGABRT, "std::runtime_error", "terminate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.crash);
        fs::remove_all(folder);
        const std::size_t before = server.requestCount();
        EXPECT_EQ(runToTheEnd({folder.string(), options().dsn, c.crash}), 128 + c.signal);
        const std::string spool = test::TempDir::read(folder / "crash.spool");
        EXPECT_TRUE(spool.starts_with("SAYVELO-CRASH 1\n"));
        EXPECT_TRUE(spool.ends_with("end\n"));

        CrashReporter next(http, clock, folder);
        ASSERT_TRUE(next.start(options(), queue));
        next.flush();
        std::vector<Envelope> withEvent;
        const auto all = envelopes();
        for (std::size_t i = before; i < all.size(); ++i) {
            if (!all[i].itemsOf("event").empty()) {
                withEvent.push_back(all[i]);
            }
        }
        ASSERT_EQ(withEvent.size(), 1u);
        const auto event = withEvent[0].itemsOf("event").front();
        EXPECT_EQ(withEvent[0].header["event_id"], event["event_id"]);
        EXPECT_EQ(event["release"], "ai.sayvelo@2.1+310");
        EXPECT_EQ(event["environment"], "release");
        EXPECT_EQ(event["level"], "fatal");
        EXPECT_FALSE(event.contains("user"));
        const auto &exception = event["exception"]["values"][0];
        EXPECT_EQ(exception["type"], c.type);
        EXPECT_EQ(exception["mechanism"]["type"], c.mechanism);
        if (c.signal == SIGABRT) {
            EXPECT_EQ(exception["value"], "the dictation state went missing");
        }
        const auto &frames = exception["stacktrace"]["frames"];
        ASSERT_FALSE(frames.empty());
        // Frames lie in this program; those in the system's libraries are named by function.
        bool inThisProgram = false;
        std::vector<std::string> functions;
        for (const auto &frame : frames) {
            inThisProgram |=
                frame.value("package", "").find("crash_test_child") != std::string::npos;
            functions.push_back(frame.value("function", ""));
        }
        EXPECT_TRUE(inThisProgram) << frames.dump(1);
        if (c.signal == SIGABRT) {
            EXPECT_NE(std::find(functions.begin(), functions.end(), "abort"), functions.end())
                << frames.dump(1);
        }
        EXPECT_FALSE(event["debug_meta"]["images"].empty());

        const auto sessions = withEvent[0].itemsOf("session");
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0]["status"], "crashed");
        EXPECT_EQ(sessions[0]["errors"], 1);
        EXPECT_EQ(pendingRecords(), 0u);
        next.close();
        next.flush();
    }
}

TEST_F(CrashReporterTest, BlockedMainQueueGivesOneHangEvent)
{
    auto hangOptions = options();
    hangOptions.enableAutoSessionTracking = false;
    hangOptions.enableAppHangTracking = true;
    hangOptions.appHangTimeout = std::chrono::milliseconds(250);
    CrashReporter reporter(http, clock, folder);
    ASSERT_TRUE(reporter.start(hangOptions, queue));

    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(queue.pending(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(server.waitForRequests(1));
    // Still blocked a time-out later: the same hang, not a new one.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(clock.waitForSleepers(1));
    reporter.close();
    reporter.flush();

    const auto events = sent("event");
    ASSERT_EQ(events.size(), 1u);
    const auto &exception = events[0]["exception"]["values"][0];
    EXPECT_EQ(exception["type"], "App Hanging");
    EXPECT_EQ(exception["value"], "App hanging for at least 250 ms.");
    EXPECT_EQ(exception["mechanism"]["type"], "AppHang");
    EXPECT_EQ(events[0]["release"], "ai.sayvelo@2.1+310");
}

// A record the service could not take waits for the next start; a torn record is dropped.
TEST_F(CrashReporterTest, UnsentRecordsWaitAndTornRecordsAreDropped)
{
    auto quiet = options();
    quiet.enableAutoSessionTracking = false;
    fs::create_directories(folder);
    const std::string record = "SAYVELO-CRASH 1\nrelease ai.sayvelo@2.0+300\nenvironment release\n"
                               "session s\nstarted 1700000000\ntime 1700000100\nsignal 11\n"
                               "code 1\naddress 0x0\npc 0x10\nframe 0x10\nframe 0x20\nmaps\nend\n";
    {
        std::ofstream(folder / "crash.spool") << record;
        std::ofstream(folder / "torn.crash") << "SAYVELO-CRASH 1\nrelease x\nsignal 11\nframe 0x1";
    }
    status = 503;
    {
        CrashReporter reporter(http, clock, folder);
        ASSERT_TRUE(reporter.start(quiet, queue));
        reporter.flush();
        reporter.close();
    }
    EXPECT_EQ(sent("event").size(), 1u);
    EXPECT_EQ(pendingRecords(), 1u);

    status = 200;
    CrashReporter reporter(http, clock, folder);
    ASSERT_TRUE(reporter.start(quiet, queue));
    reporter.flush();
    const auto events = sent("event");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["release"], "ai.sayvelo@2.0+300");
    EXPECT_EQ(events[1]["exception"]["values"][0]["type"], "SIGSEGV");
    EXPECT_EQ(pendingRecords(), 0u);
}

// Whatever an earlier run (or anything else) left in the folder, start returns at once with
// reporting on: a file that cannot be used is set aside and counts as absent, and nothing is
// sent for it.
TEST_F(CrashReporterTest, DamagedFilesOfAnEarlierRunAreSetAsideAndReportingStarts)
{
    const std::string recordHead = "SAYVELO-CRASH 1\nrelease r\nenvironment release\nsession s\n";
    const std::string recordTail =
        "signal 11\ncode 1\naddress 0x0\npc 0x10\nframe 0x10\nmaps\nend\n";
    enum class Shape { Text, Fifo, Huge };
    struct Case {
        const char *name;
        const char *file;
        Shape shape;
        std::string text;
        const char *asideAs;
    };
    const Case cases[] = {
        {"started of the wrong type", "session.json", Shape::Text,
         R"({"sid":"s1","started":"soon"})", "session.json.rejected"},
        {"release of the wrong type", "session.json", Shape::Text,
         R"({"sid":"s1","started":1700000000,"release":5})", "session.json.rejected"},
        {"started beyond the clock", "session.json", Shape::Text,
         R"({"sid":"s1","started":99999999999})", "session.json.rejected"},
        {"started before the epoch", "session.json", Shape::Text, R"({"sid":"s1","started":-5})",
         "session.json.rejected"},
        {"not JSON", "session.json", Shape::Text, "{\"sid\":", "session.json.rejected"},
        {"session file is a pipe", "session.json", Shape::Fifo, "", "session.json.rejected"},
        {"spool is a pipe", "crash.spool", Shape::Fifo, "", "crash.rejected"},
        {"record time beyond the clock", "old.crash", Shape::Text,
         recordHead + "started 1700000000\ntime 99999999999\n" + recordTail, "crash.rejected"},
        {"record start beyond the clock", "old.crash", Shape::Text,
         recordHead + "started 18446744073709551615\ntime 1700000100\n" + recordTail,
         "crash.rejected"},
        {"record signal out of range", "old.crash", Shape::Text,
         recordHead + "started 1700000000\ntime 1700000100\n" +
             "signal 4294967307\ncode 1\npc 0x10\nmaps\nend\n",
         "crash.rejected"},
        {"200 MB spool", "crash.spool", Shape::Huge, "", "crash.rejected"},
        {"record is a pipe", "old.crash", Shape::Fifo, "", "crash.rejected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path path = folder / c.file;
        switch (c.shape) {
        case Shape::Text:
            std::ofstream(path) << c.text;
            break;
        case Shape::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Shape::Huge: {
            // Sparse: as long as a real one, without writing it.
            std::ofstream(path) << "SAYVELO-CRASH 1\n";
            fs::resize_file(path, 200ull * 1024 * 1024);
            break;
        }
        }
        const std::size_t before = server.requestCount();

        CrashReporter reporter(http, clock, folder);
        EXPECT_FALSE(
            test::waitedOnPipe(path, [&] { EXPECT_TRUE(reporter.start(options(), queue)); }))
            << "start waited on " << c.file;
        EXPECT_TRUE(reporter.isRunning());
        reporter.flush();

        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / c.asideAs)));
        EXPECT_EQ(pendingRecords(), 0u);
        // This run's session began as usual, and nothing was reported for what was set aside.
        std::vector<nlohmann::json> sessions;
        const auto all = envelopes();
        for (std::size_t i = before; i < all.size(); ++i) {
            EXPECT_TRUE(all[i].itemsOf("event").empty());
            for (auto &session : all[i].itemsOf("session")) {
                sessions.push_back(std::move(session));
            }
        }
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0]["init"], true);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "session.json")));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "crash.spool")));
        reporter.close();
        reporter.flush();
    }
}

TEST_F(CrashReporterTest, InvalidAddressLeavesReportingOffWithOneLogLine)
{
    auto broken = options();
    broken.dsn = "https://o1.ingest.example/42";
    CrashReporter reporter(http, clock, folder);
    LogCapture log;
    EXPECT_FALSE(reporter.start(broken, queue));
    EXPECT_FALSE(reporter.isRunning());
    ASSERT_EQ(log.lines().size(), 1u) << log.joined();
    EXPECT_NE(log.lines()[0].message.find("crash reporting disabled"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "crash.spool"));
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace
} // namespace sayvelo
