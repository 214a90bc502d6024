// Tests of running real child processes to their end.
#include <ProcessHostKit/ProcessError.hpp>
#include <ProcessHostKit/ProcessHost.hpp>
#include <ProcessHostKit/SystemProcessRunner.hpp>

#include "ProcessTestSupport.hpp"

#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sstream>
#include <vector>

namespace sayvelo {
namespace {

using test::isGone;
using test::noChildLeft;
using test::processHelperPath;
using Clock = std::chrono::steady_clock;

ProcessSpec helper(std::vector<std::string> args, std::optional<double> timeout = std::nullopt)
{
    return ProcessSpec{processHelperPath(), std::move(args), std::nullopt,
                       std::nullopt,        timeout,         std::nullopt};
}

ProcessError runExpectingError(const ProcessSpec &spec)
{
    try {
        (void)ProcessHost::run(spec);
    } catch (const ProcessError &error) {
        return error;
    }
    ADD_FAILURE() << "the run did not fail";
    return ProcessError::spawnFailed("no failure");
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

TEST(ProcessHost, ExitStatusOrSignalIsAResultNotAnError)
{
    const struct {
        std::vector<std::string> args;
        std::int32_t exitCode;
    } cases[] = {
        {{"exit", "0"}, 0},
        {{"exit", "3"}, 3},
        {{"raise", std::to_string(SIGTERM)}, SIGTERM},
        {{"raise", std::to_string(SIGKILL)}, SIGKILL},
    };
    for (const auto &c : cases) {
        const ProcessResult result = SystemProcessRunner().run(helper(c.args));
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(result.isSuccess(), c.exitCode == 0);
        EXPECT_GE(result.duration, 0.0);
    }
    EXPECT_TRUE(noChildLeft());
}

TEST(ProcessHost, MissingOrNonExecutableBinaryFailsWithoutLaunching)
{
    test::TempDir dir;
    const auto plain = dir.write("not-executable", "#!/bin/sh\nexit 0\n");
    const std::filesystem::path cases[] = {dir.file("absent"), plain, dir.path()};
    for (const auto &path : cases) {
        const auto error = runExpectingError(ProcessSpec{path, {}, {}, {}, {}, {}});
        EXPECT_EQ(error, ProcessError::binaryNotFound(path.string()));
        EXPECT_EQ(error.userMessage(), "Binary not found at " + path.string() + ".");
    }
    EXPECT_TRUE(noChildLeft());
}

// An executable file the kernel cannot run is reported; it is never handed to a shell instead.
TEST(ProcessHost, UnrunnableFileIsASpawnFailureNotAShellScript)
{
    test::TempDir dir;
    const auto script = dir.write("script", "touch " + dir.file("ran").string() + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    const auto error = runExpectingError(ProcessSpec{script, {}, {}, {}, {}, {}});
    EXPECT_EQ(error.kind(), ProcessError::Kind::SpawnFailed);
    EXPECT_EQ(error.userMessage(), "Couldn't spawn subprocess: Exec format error");
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));
}

TEST(ProcessHost, ArgumentsReachTheChildVerbatim)
{
    const std::vector<std::string> args = {"two words", "$HOME", "a;b|c", "'quoted'", "", "*"};
    std::vector<std::string> command = {"args"};
    command.insert(command.end(), args.begin(), args.end());
    const auto result = ProcessHost::run(helper(command));
    EXPECT_EQ(lines(result.stdoutBytes), args);
}

// The child fills both pipes far beyond their capacity before it reads a byte of its input.
TEST(ProcessHost, MegabytesOnBothStreamsBeforeInputIsRead)
{
    constexpr std::size_t kOutput = 4 * 1024 * 1024;
    const std::string input(1024 * 1024 + 7, 'i');
    auto spec = helper({"flood", std::to_string(kOutput)}, 60.0);
    spec.stdinBytes = input;

    const auto result = ProcessHost::run(spec);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutBytes, std::string(kOutput, 'o') + input);
    EXPECT_EQ(result.stderrBytes, std::string(kOutput, 'e'));
}

// What a run keeps is capped: at the limit the output arrives whole, one byte past it the run
// fails, and a child that never stops writing is ended rather than filling our memory.
TEST(ProcessHost, OutputBeyondTheLimitEndsTheRun)
{
    const struct {
        std::vector<std::string> args;
        std::size_t limit;
        bool fails;
    } cases[] = {
        {{"flood", "100000"}, 200'000, false},
        {{"flood", "100000"}, 199'999, true},
        {{"flood", "100000"}, 0, true},
        {{"flood-forever", "1"}, 1'000'000, true},
        {{"flood-forever", "2"}, 1'000'000, true},
    };
    for (const auto &c : cases) {
        auto spec = helper(c.args);
        spec.maxOutputBytes = c.limit;
        const auto started = Clock::now();
        if (c.fails) {
            EXPECT_EQ(runExpectingError(spec), ProcessError::outputTooLarge(c.limit))
                << c.args[0] << " " << c.limit;
        } else {
            const auto result = ProcessHost::run(spec);
            EXPECT_EQ(result.stdoutBytes.size() + result.stderrBytes.size(), c.limit);
        }
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
        EXPECT_TRUE(noChildLeft());
    }
}

TEST(ProcessHost, InputIsWrittenThenClosed)
{
    auto spec = helper({"cat"});
    EXPECT_EQ(ProcessHost::run(spec).stdoutBytes, "") << "absent input reads end of file at once";
    spec.stdinBytes = std::string("hello\0world", 11);
    EXPECT_EQ(ProcessHost::run(spec).stdoutBytes, std::string("hello\0world", 11));
}

TEST(ProcessHost, GivenEnvironmentReplacesOursAbsentInheritsIt)
{
    ::setenv("SAYVELO_PROCESS_TEST", "inherited", 1);
    auto spec = helper({"env"});
    EXPECT_NE(ProcessHost::run(spec).stdoutBytes.find("SAYVELO_PROCESS_TEST=inherited\n"),
              std::string::npos);

    spec.env = std::map<std::string, std::string>{};
    EXPECT_EQ(ProcessHost::run(spec).stdoutBytes, "");

    spec.env = std::map<std::string, std::string>{{"ONLY", "this one"}};
    EXPECT_EQ(ProcessHost::run(spec).stdoutBytes, "ONLY=this one\n");
}

TEST(ProcessHost, RunsInTheGivenDirectory)
{
    test::TempDir dir;
    auto spec = helper({"pwd"});
    spec.currentDirectory = dir.path();
    EXPECT_EQ(ProcessHost::run(spec).stdoutBytes, std::filesystem::canonical(dir.path()).string());

    // A relative path names the file that was checked, in our directory, not one in the child's.
    spec.executable = std::filesystem::relative(processHelperPath());
    ASSERT_TRUE(spec.executable.is_relative());
    EXPECT_EQ(ProcessHost::run(spec).stdoutBytes, std::filesystem::canonical(dir.path()).string());
}

// Every child leads a session, and so a process group, of its own.
TEST(ProcessHost, ChildLeadsASessionOfItsOwn)
{
    const auto ids = ProcessHost::run(helper({"session"})).stdoutBytes;
    const auto pid = ids.substr(0, ids.find(' '));
    EXPECT_EQ(ids, pid + " " + pid + " " + pid);
    EXPECT_NE(pid, std::to_string(::getsid(0)));
}

TEST(ProcessHost, TimeOutEndsAChildThatRunsTooLong)
{
    const struct {
        std::vector<std::string> args;
        double timeout;
    } cases[] = {
        {{"sleep", "30"}, 0.5},
        {{"sleep", "30"}, 0.0},
        {{"sleep", "30"}, -1.0},
        // Ignores SIGTERM: its process group is killed after the grace period.
        {{"ignore-term"}, 0.5},
    };
    for (const auto &c : cases) {
        const auto started = Clock::now();
        const auto error = runExpectingError(helper(c.args, c.timeout));
        EXPECT_EQ(error, ProcessError::timedOut(c.timeout)) << c.args[0] << " " << c.timeout;
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
        EXPECT_TRUE(noChildLeft());
    }
}

// The child exits at once, but a grandchild holds its output open: the run still ends.
TEST(ProcessHost, TimeOutEndsARunWhoseOutputAGrandchildHolds)
{
    test::TempDir dir;
    const auto pidFile = dir.file("grandchild.pid");
    const auto error = runExpectingError(helper({"orphan", pidFile.string()}, 0.5));
    EXPECT_EQ(error.kind(), ProcessError::Kind::TimedOut);
    EXPECT_TRUE(noChildLeft());

    const pid_t grandchild = std::stoi(test::TempDir::read(pidFile));
    EXPECT_TRUE(test::eventually([&] { return isGone(grandchild); }));
}

TEST(ProcessHost, ChildEndingBeforeItsTimeOutGivesItsResult)
{
    // The longest is far beyond any run, yet its milliseconds still fit in 64 bits.
    for (const double timeout : {30.0, 1e10, 1e13}) {
        const auto result = ProcessHost::run(helper({"exit", "4"}, timeout));
        EXPECT_EQ(result.exitCode, 4) << timeout;
        EXPECT_LT(result.duration, 30.0) << timeout;
        EXPECT_TRUE(noChildLeft()) << timeout;
    }
}

// Descriptors of one run must not leak into a child of another: an inherited write end of
// someone's input pipe would keep that child waiting for end of file for ever.
TEST(ProcessHost, ConcurrentRunsKeepTheirPipesApart)
{
    std::vector<std::future<ProcessResult>> runs;
    for (int i = 0; i < 12; ++i) {
        runs.push_back(std::async(std::launch::async, [i] {
            auto spec = helper({"cat"}, 60.0);
            spec.stdinBytes = std::string(200'000, static_cast<char>('a' + i));
            return ProcessHost::run(spec);
        }));
    }
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(runs[i].get().stdoutBytes, std::string(200'000, static_cast<char>('a' + i)));
    }
    EXPECT_TRUE(noChildLeft());
}

} // namespace
} // namespace sayvelo
