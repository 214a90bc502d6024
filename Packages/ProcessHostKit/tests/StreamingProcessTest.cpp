// Tests of the framed conversation with a long-lived child.
#include <ProcessHostKit/StreamingProcess.hpp>

#include "ProcessTestSupport.hpp"

#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>

namespace sayvelo {
namespace {

using test::isGone;
using test::noChildLeft;
using test::processHelperPath;
using StartError = StreamingProcess::StartError;

// Holds framed conversations with real helper children and checks what the caller sees: payloads,
// errors, and which processes remain. Most tests build a StreamingProcess whose mode argument
// picks how the child behaves, then drive it through send, receive or exchange, any of which
// launches the child if none has been started. Expected failures pass through startErrorOf, which
// turns a thrown StartError into a value to compare. Checks with noChildLeft look at every child
// of the test process, so they come only after shutdown or destruction has reaped the one in use.
StreamingProcess helper(const std::string &mode)
{
    return StreamingProcess(processHelperPath(), {mode}, std::nullopt);
}

// Catches only StartError; any other exception passes through and fails the test. If nothing is
// thrown, the failure is recorded without stopping the test, and the placeholder returned keeps
// the caller's comparison well defined.
template <typename Call> StartError startErrorOf(Call &&call)
{
    try {
        call();
    } catch (const StartError &error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail";
    return StartError::launchFailed("no failure");
}

TEST(StreamingProcess, FrameAndParseFrame)
{
    using namespace std::string_literals;
    // The s suffix makes std::string literals that keep their zero bytes; as plain C strings they
    // would end at the first one.
    EXPECT_EQ(StreamingProcess::frame(""), "\0\0\0\0"s);
    EXPECT_EQ(StreamingProcess::frame("abc"), "\0\0\0\3abc"s);
    // The length is four bytes, highest first: 300 is 1 * 256 + 44, and 44 is 0x2C.
    EXPECT_EQ(StreamingProcess::frame(std::string(300, 'x')).substr(0, 4), "\0\0\1\x2C"s);

    // In order: too short for a length, a length of 5 with only 4 bytes after it, a length of 2
    // with a spare byte that is left out, a complete empty frame, and a huge length with nothing
    // behind it. An incomplete frame gives nullopt, which differs from the empty payload.
    const struct {
        std::string data;
        std::optional<std::string> payload;
    } cases[] = {
        {"\0\0\0"s, std::nullopt}, {"\0\0\0\5abcd"s, std::nullopt},     {"\0\0\0\2abc"s, "ab"},
        {"\0\0\0\0"s, ""},         {"\xFF\xFF\xFF\xFF"s, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StreamingProcess::parseFrame(c.data), c.payload);
    }
    // 70,000 is 0x11170, so its length needs the third byte from the end as well.
    const std::string big(70'000, 'q');
    EXPECT_EQ(StreamingProcess::parseFrame(StreamingProcess::frame(big)), big);
}

class StreamingProcessAnswers : public testing::TestWithParam<const char *> {};

// Answers written whole or one byte per write read the same, frame after frame.
TEST_P(StreamingProcessAnswers, ExchangeReadsEachAnswerWhole)
{
    auto process = helper(GetParam());
    EXPECT_EQ(process.exchange("first"), "first");
    EXPECT_EQ(process.exchange(""), "");
    // A Linux pipe holds 64 KiB by default, so a message this long cannot sit in one whole.
    const std::string large(100'000, 'L');
    EXPECT_EQ(process.exchange(large), large);
    EXPECT_EQ(process.exchange("last"), "last");
    process.shutdown();
    EXPECT_TRUE(noChildLeft());
}

INSTANTIATE_TEST_SUITE_P(WriteSizes, StreamingProcessAnswers,
                         testing::Values("frame-echo", "frame-bytewise"));

TEST(StreamingProcess, TwoFramesInOneWriteAreTwoReceives)
{
    auto process = helper("frame-double");
    process.send("a");
    EXPECT_EQ(process.receive(), "a");
    // Bytes read past the end of the first frame must be kept for this call. It also has to come
    // before the next exchange, which would otherwise return "a!" as the answer to "b".
    EXPECT_EQ(process.receive(), "a!");
    EXPECT_EQ(process.exchange("b"), "b");
    EXPECT_EQ(process.receive(), "b!");
}

TEST(StreamingProcess, ZeroLengthFrameIsAnEmptyPayload)
{
    auto process = helper("frame-zero");
    EXPECT_EQ(process.exchange("x"), "");
    EXPECT_EQ(process.receive(), "x");
}

TEST(StreamingProcess, ChildExitingBeforeItsAnswerFailsTheRead)
{
    auto process = helper("frame-exit");
    EXPECT_EQ(startErrorOf([&] { (void)process.exchange("hello"); }),
              StartError::launchFailed("subprocess closed stdout unexpectedly"));
    // The dead child is kept until shutdown: no new child is started behind the caller's back.
    EXPECT_EQ(startErrorOf([&] { (void)process.receive(); }),
              StartError::launchFailed("subprocess closed stdout unexpectedly"));
}

TEST(StreamingProcess, OversizedFrameLengthIsRefused)
{
    auto process = helper("frame-oversize");
    // The length is 0xFFFFFFFF, the largest that four bytes can state.
    EXPECT_EQ(startErrorOf([&] { (void)process.exchange("hello"); }),
              StartError::launchFailed("frame too large: 4294967295 bytes"));
    process.shutdown();
    EXPECT_TRUE(noChildLeft());
}

TEST(StreamingProcess, SendLaunchesTheChildFirst)
{
    auto process = helper("frame-echo");
    EXPECT_FALSE(process.isRunning());
    process.send("ping");
    EXPECT_TRUE(process.isRunning());
    EXPECT_EQ(process.receive(), "ping");
}

// A write to a child that has gone fails with an error; SIGPIPE never ends our process, even
// when nobody set it to be ignored.
TEST(StreamingProcess, WriteToAGoneChildIsAnError)
{
    // The default action of SIGPIPE ends the process, so a write that let the signal through would
    // kill the test here. The previous action is put back at the end.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    struct sigaction previous = {};
    ::sigaction(SIGPIPE, &defaultAction, &previous);

    auto process = helper("frame-exit");
    process.send("bye");
    // Waiting until the child has ended makes sure the next write finds no reader.
    EXPECT_TRUE(test::eventually([&] { return !process.isRunning(); }));
    EXPECT_THROW(process.send(std::string(100'000, 'x')), std::system_error);

    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(StreamingProcess, MissingExecutableFailsEveryCallUntilItAppears)
{
    test::TempDir dir;
    const auto path = dir.file("helper");
    StreamingProcess process(path, {"frame-echo"}, std::nullopt);
    const auto missing = StartError::binaryMissing(path.string());
    EXPECT_EQ(startErrorOf([&] { process.start(); }), missing);
    EXPECT_EQ(startErrorOf([&] { process.send("x"); }), missing);
    EXPECT_EQ(startErrorOf([&] { (void)process.receive(); }), missing);
    EXPECT_EQ(startErrorOf([&] { (void)process.exchange("x"); }), missing);
    EXPECT_FALSE(process.isRunning());

    // The same object is used again, so an earlier failed launch must not be remembered.
    std::filesystem::create_symlink(processHelperPath(), path);
    EXPECT_EQ(process.exchange("now"), "now");
}

TEST(StreamingProcess, ShutdownEndsTheChildAndTheNextCallStartsAFreshOne)
{
    auto process = helper("frame-echo");
    EXPECT_EQ(process.exchange("one"), "one");
    process.shutdown();
    EXPECT_FALSE(process.isRunning());
    // This has to be checked before the next exchange, whose fresh child would make it false.
    EXPECT_TRUE(noChildLeft());

    EXPECT_EQ(process.exchange("two"), "two");
    EXPECT_TRUE(process.isRunning());
}

TEST(StreamingProcess, ShutdownEndsChildrenThatIgnoreTheirInputOrSigterm)
{
    for (const char *mode : {"frame-linger", "frame-stubborn"}) {
        auto process = helper(mode);
        EXPECT_EQ(process.exchange("hi"), "hi");
        process.shutdown();
        EXPECT_FALSE(process.isRunning()) << mode;
        EXPECT_TRUE(noChildLeft()) << mode;
    }
}

// A read that waits for an answer that never comes holds the object; shutdown on another thread
// still gets through and ends that read.
TEST(StreamingProcess, ShutdownEndsAReceiveBlockedOnAnotherThread)
{
    auto process = helper("frame-echo");
    process.start();
    // Nothing was sent, so the echoing child has no answer to give and the read blocks.
    auto reading = std::async(std::launch::async,
                              [&] { return startErrorOf([&] { (void)process.receive(); }); });
    // Give the read time to block; the test holds either way.
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    auto stopping = std::async(std::launch::async, [&] { process.shutdown(); });
    // A future from std::async waits for its thread when destroyed, so leaving the test normally
    // would hang on a stuck read. _Exit skips destructors, and also stdio buffers, hence the flush
    // before it.
    if (stopping.wait_for(std::chrono::seconds(20)) != std::future_status::ready ||
        reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "shutdown did not end the blocked receive";
        std::fflush(stdout);
        std::_Exit(1);
    }
    EXPECT_EQ(reading.get(), StartError::launchFailed("subprocess closed stdout unexpectedly"));
    EXPECT_FALSE(process.isRunning());
    EXPECT_TRUE(noChildLeft());
    // The object is usable again: the next call starts a fresh child.
    EXPECT_EQ(process.exchange("again"), "again");
}

// The child ends by itself once its input closes, but what it started in its group must go too.
TEST(StreamingProcess, ShutdownEndsTheChildsOwnChildren)
{
    test::TempDir dir;
    const auto pidFile = dir.file("grandchild.pid");
    StreamingProcess process(processHelperPath(), {"frame-parent", pidFile.string()}, std::nullopt);
    EXPECT_EQ(process.exchange("hi"), "hi");
    // The file is read only after the answer, so the helper must write the pid before it replies.
    const pid_t grandchild = std::stoi(test::TempDir::read(pidFile));
    EXPECT_FALSE(isGone(grandchild));
    process.shutdown();
    EXPECT_TRUE(noChildLeft());
    // noChildLeft sees direct children only, so the grandchild is looked up by pid. It is polled
    // because its end need not be visible the moment shutdown returns.
    EXPECT_TRUE(test::eventually([&] { return isGone(grandchild); }));
}

TEST(StreamingProcess, ShutdownWithoutChildDoesNothing)
{
    auto process = helper("frame-echo");
    process.shutdown();
    EXPECT_FALSE(process.isRunning());
}

TEST(StreamingProcess, DestructorReapsTheChild)
{
    {
        // The inner block destroys the object before the check, with no call to shutdown.
        auto process = helper("frame-echo");
        process.start();
    }
    EXPECT_TRUE(noChildLeft());
}

} // namespace
} // namespace sayvelo
