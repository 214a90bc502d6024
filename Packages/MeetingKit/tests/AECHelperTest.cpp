// Tests of the echo-cancellation helper: its byte layout and a real child process.
#include <MeetingKit/AECHelper.hpp>

#include <Core/ManualClock.hpp>
#include <Core/SystemClock.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/ThrownBy.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <limits>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Error = AECHelper::Error;

const std::filesystem::path kChild = AEC_TEST_CHILD_PATH;

TEST(AECHelper, EncodesEachBlockAsByteCountThenLittleEndianSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> mic;
        std::vector<float> speaker;
        std::string payload;
    } cases[] = {
        // The worked example: 0.5 and -1.0 with no speaker signal.
        {{0.5F, -1.0F}, {}, "\0\0\0\4\x00\x40\x00\x80\0\0\0\0"s},
        {{}, {}, "\0\0\0\0\0\0\0\0"s},
        // Full scale and beyond clamp; the product is truncated toward zero, never rounded.
        {{1.0F, 1.5F, -1.5F}, {}, "\0\0\0\6\xFF\x7F\xFF\x7F\x00\x80\0\0\0\0"s},
        {{0.99999F, 0.00001F, -0.00004F}, {}, "\0\0\0\6\xFF\x7F\x00\x00\xFF\xFF\0\0\0\0"s},
        // Samples that are not numbers carry no sound.
        {{nan, inf, -inf}, {}, "\0\0\0\6\0\0\0\0\0\0\0\0\0\0"s},
        // Blocks of different lengths, the speaker's after the microphone's.
        {{0.25F}, {0.5F, -0.5F}, "\0\0\0\2\x00\x20\0\0\0\4\x00\x40\x00\xC0"s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AECHelper::encode(PCMBuffer(c.mic), PCMBuffer(c.speaker)), c.payload);
    }
}

TEST(AECHelper, DecodesLittleEndianSamplesIgnoringAnOddByte)
{
    EXPECT_EQ(AECHelper::decode(""), PCMBuffer());
    EXPECT_EQ(AECHelper::decode("\xFF\x7F\x00\x80\x00\x40"s),
              PCMBuffer({0.999969482421875F, -1.0F, 0.5F}));
    EXPECT_EQ(AECHelper::decode("\xFF\xFF\x01\x00\x7F"s).samples,
              (std::vector<float>{-1.0F / 32768, 1.0F / 32768}));
}

TEST(AECHelper, RoundTripThroughTheProgramStartsItOnFirstUse)
{
    SystemClock clock;
    AECHelper helper(kChild, clock);
    EXPECT_TRUE(helper.isAvailable());
    const auto out = helper.process(PCMBuffer({0.5F, 0.25F, -0.5F}), PCMBuffer({0.25F, 0.5F}));
    EXPECT_EQ(out, PCMBuffer({0.25F, -0.25F, -0.5F}));
    // The same child serves call after call.
    EXPECT_EQ(helper.process(PCMBuffer({0.125F}), PCMBuffer()), PCMBuffer({0.125F}));
    EXPECT_EQ(helper.process(PCMBuffer(), PCMBuffer({0.5F})), PCMBuffer());
    helper.shutdown();
    EXPECT_EQ(helper.process(PCMBuffer({-0.125F}), PCMBuffer()), PCMBuffer({-0.125F}));
}

// A child that ends stays held: every call fails until shutdown, then a new one serves.
TEST(AECHelper, DeadChildFailsEveryCallUntilShutdown)
{
    SystemClock clock;
    test::ScopedEnv mode("AEC_TEST_CHILD_MODE", "once");
    AECHelper helper(kChild, clock);
    helper.start();
    EXPECT_EQ(helper.process(PCMBuffer({0.5F}), PCMBuffer()), PCMBuffer({0.5F}));
    for (int i = 0; i < 2; ++i) {
        const auto error =
            test::thrownBy<Error>([&] { (void)helper.process(PCMBuffer({0.5F}), {}); });
        EXPECT_EQ(error.kind(), Error::Kind::SubprocessFailed) << error.text();
    }
    helper.shutdown();
    EXPECT_EQ(helper.process(PCMBuffer({0.25F}), PCMBuffer()), PCMBuffer({0.25F}));
}

// Writing to a child that is gone is an error of the call; SIGPIPE never ends our process,
// even when nobody set it to be ignored.
TEST(AECHelper, WriteToAGoneChildIsAnError)
{
    SystemClock clock;
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    struct sigaction previous = {};
    ::sigaction(SIGPIPE, &defaultAction, &previous);
    {
        test::ScopedEnv mode("AEC_TEST_CHILD_MODE", "exit");
        AECHelper helper(kChild, clock);
        helper.start();
        const PCMBuffer large(std::vector<float>(200'000, 0.1F));
        for (int i = 0; i < 2; ++i) {
            const auto error = test::thrownBy<Error>([&] { (void)helper.process(large, large); });
            EXPECT_EQ(error.kind(), Error::Kind::SubprocessFailed) << error.text();
        }
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(AECHelper, BrokenRepliesFailTheCall)
{
    SystemClock clock;
    const struct {
        const char *mode;
        std::string reason;
    } cases[] = {
        {"silent", std::string(AECHelper::kTimedOut)},
        {"oversize", "launch failed: frame too large: 4294967295 bytes"},
    };
    for (const auto &c : cases) {
        test::ScopedEnv mode("AEC_TEST_CHILD_MODE", c.mode);
        AECHelper helper(kChild, clock, 200ms);
        EXPECT_EQ(test::thrownBy<Error>([&] { (void)helper.process(PCMBuffer({0.5F}), {}); }),
                  Error::subprocessFailed(c.reason))
            << c.mode;
        helper.shutdown();
    }
}

// A program that stopped answering is replaced: the call after the time-out gets a new one.
TEST(AECHelper, CallAfterATimeOutStartsANewChild)
{
    SystemClock clock;
    AECHelper helper(kChild, clock, 300ms);
    {
        test::ScopedEnv mode("AEC_TEST_CHILD_MODE", "silent");
        EXPECT_EQ(test::thrownBy<Error>([&] { (void)helper.process(PCMBuffer({0.5F}), {}); }),
                  Error::subprocessFailed(std::string(AECHelper::kTimedOut)));
    }
    EXPECT_EQ(helper.process(PCMBuffer({0.5F}), PCMBuffer()), PCMBuffer({0.5F}));
}

// The watchdog runs on the injected clock: a silent program is given up exactly at the time-out.
TEST(AECHelper, ASilentProgramIsGivenUpExactlyAtTheTimeOut)
{
    ManualClock clock;
    test::ScopedEnv mode("AEC_TEST_CHILD_MODE", "silent");
    AECHelper helper(kChild, clock, 300ms);
    auto call = std::async(std::launch::async, [&] {
        return test::thrownBy<Error>([&] { (void)helper.process(PCMBuffer({0.5F}), {}); });
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(300ms - 1ns);
    EXPECT_EQ(call.wait_for(50ms), std::future_status::timeout) << "given up before its time";
    clock.advance(1ns);
    EXPECT_EQ(call.get(), Error::subprocessFailed(std::string(AECHelper::kTimedOut)));
    helper.shutdown();
}

TEST(AECHelper, MissingProgramIsReportedWithItsPath)
{
    SystemClock clock;
    test::TempDir dir;
    const auto notExecutable = dir.write("aec", "#!/bin/sh\n");
    for (const auto &path : {dir.file("absent"), notExecutable}) {
        AECHelper helper(path, clock);
        EXPECT_FALSE(helper.isAvailable());
        EXPECT_EQ(test::thrownBy<Error>([&] { helper.start(); }),
                  Error::binaryMissing(path.string()));
        EXPECT_EQ(test::thrownBy<Error>([&] { (void)helper.process(PCMBuffer(), PCMBuffer()); }),
                  Error::subprocessFailed("binary missing: " + path.string()));
    }
}

} // namespace
} // namespace sayvelo
