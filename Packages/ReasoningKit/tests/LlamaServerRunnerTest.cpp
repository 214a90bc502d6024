// The local model server runner against a stand-in server program.
#include "ReasoningKit/LlamaServerRunner.hpp"

#include "ProviderTestSupport.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <Core/SystemClock.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <signal.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Error = LlamaServerRunner::Error;

// Starts a real child process through LlamaServerRunner and checks launching, health waiting,
// stopping and cleanup from the outside. The fixture writes a mode string as the content of
// model.gguf, and the launched program leaves its argv, environment key and pid in
// model.gguf.record. Tests read that record to tell one launch from another, then ask the kernel
// whether the pid is gone. The last test swaps the system clock for a manual one so that two
// start() calls overlap in a controlled order.
int freePort()
{
    // The probe holds the port only until it goes out of scope at return, so the runner's server
    // can bind the number afterwards.
    test::TestHttpServer probe;
    return probe.port();
}

bool processGone(int pid)
{
    // Signal 0 delivers nothing and only looks the pid up. ESRCH matters because kill also fails
    // with EPERM for a process that exists. A zombie is still found, so true means the child was
    // reaped as well as ended.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

class LlamaServerRunnerTest : public ::testing::Test {
protected:
    LlamaServerRunner::Config config(const std::string &mode,
                                     std::chrono::milliseconds healthTimeout = 10s)
    {
        return {FAKE_LLAMA_SERVER_PATH,
                dir.write("model.gguf", mode).string(),
                "127.0.0.1",
                freePort(),
                4096,
                healthTimeout,
                "local-secret"};
    }
    // Parsing throws on incomplete text, so call this only after start() has returned or the
    // record is known to be written.
    nlohmann::json record() const
    {
        return nlohmann::json::parse(test::TempDir::read(dir.file("model.gguf.record")));
    }

    // Runners are locals of the test bodies, so they are destroyed before this directory and
    // clock.
    test::TempDir dir;
    SystemClock clock;
};

TEST_F(LlamaServerRunnerTest, StartsWithTheKeyOutsideTheCommandLineAndWaitsForHealth)
{
    LogCapture capture;
    const auto cfg = config("ready-after 2");
    LlamaServerRunner runner(cfg, clock, test::session());
    runner.start();
    EXPECT_TRUE(runner.isRunning());
    EXPECT_TRUE(capture.contains("llama-server ready on 127.0.0.1:" + std::to_string(cfg.port)))
        << capture.joined();

    const auto recorded = record();
    // The whole argument list is compared, so a key passed as an extra argument would fail here.
    EXPECT_EQ(recorded.at("argv"),
              nlohmann::json({"-m", cfg.modelPath, "--host", "127.0.0.1", "--port",
                              std::to_string(cfg.port), "-c", "4096"}));
    EXPECT_EQ(recorded.at("keyFromEnvironment"), "local-secret");

    // A second start finds the server running and launches nothing.
    const int pid = recorded.at("pid").get<int>();
    runner.start();
    EXPECT_EQ(record().at("pid").get<int>(), pid);

    // The handed-out client reaches the server with its key.
    const auto reasoner = runner.reasoner();
    EXPECT_EQ(reasoner.endpoint(),
              "http://127.0.0.1:" + std::to_string(cfg.port) + "/v1/chat/completions");
    const auto reply = test::drain(reasoner.stream({"local-model",
                                                    {ReasoningMessage::user("hi")},
                                                    std::nullopt,
                                                    {},
                                                    std::nullopt,
                                                    std::nullopt,
                                                    true}));
    ASSERT_FALSE(reply.error) << reply.error->errorDescription();
    EXPECT_EQ(reply.text(), "Hi from local");

    runner.stop();
    EXPECT_FALSE(runner.isRunning());
    EXPECT_TRUE(processGone(pid));
}

TEST_F(LlamaServerRunnerTest, EmptyKeyRunsTheServerWithoutOne)
{
    ::setenv("LLAMA_API_KEY", "inherited", 1);
    auto cfg = config("ready-after 0");
    // The parent has LLAMA_API_KEY set at launch, so a null in the record shows that an empty key
    // removes the inherited value and does not merely add nothing.
    cfg.apiKey = "";
    LlamaServerRunner runner(cfg, clock, test::session());
    runner.start();
    ::unsetenv("LLAMA_API_KEY");
    EXPECT_TRUE(record().at("keyFromEnvironment").is_null());
    const auto reply = test::drain(runner.reasoner().stream({"local-model",
                                                             {ReasoningMessage::user("hi")},
                                                             std::nullopt,
                                                             {},
                                                             std::nullopt,
                                                             std::nullopt,
                                                             true}));
    EXPECT_FALSE(reply.error);
}

TEST_F(LlamaServerRunnerTest, HealthTimeoutStopsAndReapsTheServer)
{
    LlamaServerRunner runner(config("never", 600ms), clock, test::session());
    try {
        runner.start();
        FAIL() << "start succeeded";
    } catch (const Error &error) {
        EXPECT_EQ(error.kind(), Error::Kind::HealthCheckTimeout);
    }
    EXPECT_FALSE(runner.isRunning());
    // Reaped, not a zombie: the pid no longer exists at all.
    EXPECT_TRUE(processGone(record().at("pid").get<int>()));
}

TEST_F(LlamaServerRunnerTest, MissingOrNonExecutableBinaryLaunchesNothing)
{
    // An absent file, a file without the execute bit and a directory. Directories usually carry
    // execute bits, so a check of permissions alone would let the last one through.
    for (const std::string &path : std::vector<std::string>{
             dir.file("absent").string(), dir.write("not-executable", "#!/bin/sh\n").string(),
             dir.path().string()}) {
        auto cfg = config("ready-after 0");
        cfg.binaryPath = path;
        LlamaServerRunner runner(cfg, clock, test::session());
        try {
            runner.start();
            FAIL() << "start succeeded for " << path;
        } catch (const Error &error) {
            EXPECT_EQ(error, Error(Error::Kind::BinaryMissing, path));
        }
        EXPECT_FALSE(runner.isRunning());
        EXPECT_FALSE(std::filesystem::exists(dir.file("model.gguf.record")));
    }
}

TEST_F(LlamaServerRunnerTest, ServerStopsWithTheRunnerAndStopWithoutServerDoesNothing)
{
    int pid = 0;
    {
        LlamaServerRunner runner(config("ready-after 0"), clock, test::session());
        // Stopping before the first start must leave the runner able to start. The block then ends
        // without a stop(), which leaves the child to the destructor.
        runner.stop();
        EXPECT_FALSE(runner.isRunning());
        runner.start();
        pid = record().at("pid").get<int>();
    }
    EXPECT_TRUE(processGone(pid));
}

TEST_F(LlamaServerRunnerTest, StopDuringTheHealthWaitDoesNotTouchANewerServer)
{
    // The waits run on a manual clock, so the two deadlines stay 100 ms apart however late a
    // busy machine wakes the waiting threads.
    ManualClock manual;
    LlamaServerRunner runner(config("never", 1500ms), manual, test::session());
    std::atomic<int> finished = 0;
    auto startExpectingTimeout = [&] {
        try {
            runner.start();
            // ADD_FAILURE does not return, unlike FAIL, so finished is still counted and the waits
            // below can end.
            ADD_FAILURE() << "start succeeded";
        } catch (const Error &error) {
            EXPECT_EQ(error.kind(), Error::Kind::HealthCheckTimeout);
        }
        ++finished;
    };
    const auto recordWritten = [&] {
        return test::eventually(
            [&] { return std::filesystem::exists(dir.file("model.gguf.record")); });
    };
    std::jthread first(startExpectingTimeout);
    ASSERT_TRUE(manual.waitForSleepers(1));
    // The record comes from a separate process running in real time, so the manual clock cannot
    // stand in for this wait.
    ASSERT_TRUE(recordWritten());
    const int firstPid = record().at("pid").get<int>();
    runner.stop();
    EXPECT_TRUE(processGone(firstPid));

    // A newer server, launched while the first wait still runs, with a later deadline.
    manual.advance(100ms);
    // The old record would satisfy recordWritten() at once and give back the first pid.
    std::filesystem::remove(dir.file("model.gguf.record"));
    std::jthread second(startExpectingTimeout);
    ASSERT_TRUE(manual.waitForSleepers(2));
    ASSERT_TRUE(recordWritten());
    const int secondPid = record().at("pid").get<int>();

    // Past the first deadline only: that wait ends and must leave the newer server alone.
    manual.advance(1450ms);
    ASSERT_TRUE(test::eventually([&] { return finished.load() == 1; }));
    first.join();
    EXPECT_TRUE(runner.isRunning());
    EXPECT_FALSE(processGone(secondPid));

    // Past the newer wait's own deadline: it stops its own server. Time keeps moving in small
    // steps, since the wait may be between a probe and its next sleep when a step is taken.
    for (int step = 0; step < 500 && finished.load() < 2; ++step) {
        manual.waitForSleepers(1, 20ms);
        manual.advance(50ms);
    }
    second.join();
    EXPECT_EQ(finished.load(), 2);
    EXPECT_FALSE(runner.isRunning());
    EXPECT_TRUE(processGone(secondPid));
}

} // namespace
} // namespace sayvelo
