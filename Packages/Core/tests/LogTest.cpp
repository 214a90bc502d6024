// Loggers, private fields and the capture sink.
#include <Core/Log.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace sayvelo {
namespace {

TEST(Log, CaptureSeesCategoryAndMessage)
{
    LogCapture capture;
    auto log = Log::make("AudioKit");
    log->info("capture.start rate={} channels={}", 16000, 1);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "AudioKit");
    EXPECT_EQ(lines[0].message, "capture.start rate=16000 channels=1");
    EXPECT_EQ(Log::subsystem, "ai.sayvelo");
}

TEST(Log, PrivateFieldsAreRedactedUnlessEnabled)
{
    LogCapture capture;
    auto log = Log::make("Test");
    const std::string key = "sk-secret";
    unsetenv("SAYVELO_LOG_PRIVATE");
    log->warn("auth.failed key={} status={}", Private{key}, 401);
    setenv("SAYVELO_LOG_PRIVATE", "1", 1);
    log->warn("auth.failed key={}", Private{key});
    unsetenv("SAYVELO_LOG_PRIVATE");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "auth.failed key=<private> status=401");
    EXPECT_EQ(lines[1].message, "auth.failed key=sk-secret");
}

TEST(Log, LevelComesFromTheEnvironmentAndUnknownWordsMeanInfo)
{
    struct Case {
        const char *level;
        bool debugShown;
        bool infoShown;
    };
    const Case cases[] = {{"debug", true, true}, {"warn", false, false}, {"bogus", false, true},
                          {"", false, true}};
    for (const auto &c : cases) {
        setenv("SAYVELO_LOG_LEVEL", c.level, 1);
        LogCapture capture;
        auto log = Log::make("Test");
        log->debug("quiet");
        log->info("normal");
        EXPECT_EQ(capture.contains("quiet"), c.debugShown) << c.level;
        EXPECT_EQ(capture.contains("normal"), c.infoShown) << c.level;
    }
    unsetenv("SAYVELO_LOG_LEVEL");
}

TEST(Log, CaptureEndsWithItsLifetime)
{
    auto log = Log::make("Test");
    {
        LogCapture capture;
        log->info("one");
        EXPECT_TRUE(capture.contains("one"));
    }
    LogCapture later;
    log->info("two");
    EXPECT_FALSE(later.contains("one"));
    EXPECT_TRUE(later.contains("two"));
}

} // namespace
} // namespace sayvelo
