// The crash-report bootstrap: when the client starts, with which options, and the hook.
#include <Telemetry/CrashReportOptions.hpp>
#include <Telemetry/SentryBootstrap.hpp>

#include <Core/Log.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Deployment/DeploymentSettings.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sayvelo {
namespace {

// Checks three parts of SentryBootstrap: the release name it builds, the beforeSend hook that
// edits an event, and start, which turns DeploymentSettings into options for a CrashReportClient.
// The client here stores the options of each start and reports success, so a test can count the
// starts and read what was asked for. LogCapture has to exist before start is called, because the
// log lines are part of the expected result.
class RecordingClient final : public CrashReportClient {
public:
    bool start(const CrashReportOptions &options, MainQueue &) override
    {
        starts.push_back(options);
        return true;
    }
    std::vector<CrashReportOptions> starts;
};

TEST(SentryBootstrap, ReleaseNameJoinsIdentifierVersionAndBuild)
{
    // A missing part falls back, the version to 0.0.0 and the build to 0, while a part that is
    // present but empty is used as it is. So an empty version with no build gives "ai.sayvelo@+0":
    // only the build gets its default.
    struct Case {
        std::optional<std::string> shortVersion;
        std::optional<std::string> build;
        const char *expected;
    };
    const Case cases[] = {
        {"2.1", "310", "ai.sayvelo@2.1+310"},
        {std::nullopt, std::nullopt, "ai.sayvelo@0.0.0+0"},
        {"", "", "ai.sayvelo@+"},
        {"", std::nullopt, "ai.sayvelo@+0"},
        {"1.4.2", std::nullopt, "ai.sayvelo@1.4.2+0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SentryBootstrap::releaseName(c.shortVersion, c.build), c.expected);
    }
}

TEST(SentryBootstrap, HookClearsOnlyTheIPAddress)
{
    CrashEvent without;
    without.eventID = "a";
    // An event without a user has to come back without one, not with an empty user made just to
    // clear its address. Comparing the JSON shows that nothing else changed.
    auto kept = SentryBootstrap::beforeSend(without);
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->user.has_value());
    EXPECT_EQ(kept->toJson(), without.toJson());

    CrashEvent with;
    with.user = EventUser{"u-1", "ada@example.org", "ada", "203.0.113.9", {{"plan", "pro"}}};
    auto cleared = SentryBootstrap::beforeSend(with);
    ASSERT_TRUE(cleared.has_value() && cleared->user.has_value());
    // Only the fourth field differs from the input. The JSON must lack the key altogether, not
    // carry it as null.
    EXPECT_EQ(*cleared->user,
              (EventUser{"u-1", "ada@example.org", "ada", std::nullopt, {{"plan", "pro"}}}));
    EXPECT_FALSE(cleared->toJson()["user"].contains("ip_address"));
}

TEST(SentryBootstrap, UnusableAddressLeavesTheClientOffWithOneLogLine)
{
    // The address is absent, empty, wholly a placeholder, partly a placeholder, or a number where
    // text belongs. The j delimiter is needed where the text itself contains )" because that would
    // end a plain raw string early.
    const char *cases[] = {
        R"({})", R"({"CrashReportDSN": ""})", R"j({"CrashReportDSN": "$(SENTRY_DSN)"})j",
        R"j({"CrashReportDSN": "https://k@o.example/$(PROJECT)"})j", R"({"CrashReportDSN": 42})"};
    for (const char *json : cases) {
        ManualMainQueue queue;
        RecordingClient client;
        LogCapture log;
        SentryBootstrap::start(DeploymentSettings::fromJson(json), client, queue);
        EXPECT_TRUE(client.starts.empty()) << json;
        // This has to stop the test on failure, since front() on an empty list is undefined.
        ASSERT_EQ(log.lines().size(), 1u) << json << "\n" << log.joined();
        EXPECT_NE(log.lines().front().message.find("crash reporting disabled"), std::string::npos);
        EXPECT_EQ(log.lines().front().level, spdlog::level::info);
    }
}

TEST(SentryBootstrap, EachStartStartsTheClientWithTheSameOptions)
{
    const auto settings = DeploymentSettings::fromJson(
        R"({"CrashReportDSN": "https://key@o1.ingest.example/42",
            "CFBundleShortVersionString": "2.1", "CFBundleVersion": "310"})");
    ManualMainQueue queue;
    RecordingClient client;
    LogCapture log;
    SentryBootstrap::start(settings, client, queue);
    SentryBootstrap::start(settings, client, queue);

    ASSERT_EQ(client.starts.size(), 2u);
    // Both starts are held to the same values, so anything the first call left behind would show
    // in the second.
    for (const auto &options : client.starts) {
        EXPECT_EQ(options.dsn, "https://key@o1.ingest.example/42");
        EXPECT_EQ(options.releaseName, "ai.sayvelo@2.1+310");
        EXPECT_EQ(options.environment, "release");
        EXPECT_DOUBLE_EQ(options.tracesSampleRate, 0.1);
        EXPECT_TRUE(options.attachStacktrace);
        EXPECT_TRUE(options.enableAutoSessionTracking);
        EXPECT_TRUE(options.enableAppHangTracking);
        EXPECT_EQ(options.appHangTimeout, std::chrono::seconds(5));
        ASSERT_TRUE(options.beforeSend);
    }
    EXPECT_TRUE(log.contains("crash reporting initialised release=ai.sayvelo@2.1+310"));
}

} // namespace
} // namespace sayvelo
