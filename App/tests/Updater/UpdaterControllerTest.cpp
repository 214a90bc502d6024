// The update controller: when updates are on, how found updates are published, the disabled alert.
#include "UpdateTestSupport.hpp"

#include <Updater/UpdaterController.hpp>

#include <Core/Log.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Deployment/DeploymentSettings.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace sayvelo {
namespace {

using test::RecordingUpdateAlerts;

/// Counts user checks; the test plays the engine's callbacks through the delegate it was given.
class FakeEngine final : public UpdateEngine {
public:
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

// UpdaterController has to accept this as a public key, otherwise configured() would describe a
// build with updates off.
constexpr const char *kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

AppcastItem itemFor(std::string display, std::string build)
{
    // AppcastItem holds the build before the display version, the reverse of this function's
    // arguments.
    return {"",   std::move(build), std::move(display), "https://example.org/Sayvelo.tar.gz", 10,
            "sig"};
}

// Gives the controller a factory that notes the delegate it receives and the engine it returns.
// The controller calls the factory while it is being constructed, and only when updates are
// configured, so null pointers afterwards mean that no engine was made.
struct Fixture {
    explicit Fixture(DeploymentSettings settings)
        : controller(settings, queue, alerts, [this](UpdateEngineDelegate &given) {
              delegate = &given;
              auto made = std::make_unique<FakeEngine>();
              // The controller takes ownership of the engine. This plain pointer is for looking
              // only and is good for as long as the controller keeps it.
              engine = made.get();
              return made;
          })
    {
    }

    ManualMainQueue queue;
    RecordingUpdateAlerts alerts;
    // These two must stay above controller. The factory fills them during the controller's
    // construction, and if they came later their null initialisers would wipe what it stored.
    UpdateEngineDelegate *delegate = nullptr;
    FakeEngine *engine = nullptr;
    // Being last, it is destroyed first, while the queue and alerts it was given still exist.
    UpdaterController controller;
};

DeploymentSettings configured()
{
    return DeploymentSettings::fromJson(
        R"({"UpdateFeedURL": "https://updates.sayvelo.ai/appcast.xml", "UpdatePublicEDKey": ")" +
        std::string(kKey) + "\"}");
}

TEST(UpdaterController, FeedAddressIsConfiguredOnlyWhenAbsoluteHttp)
{
    struct Case {
        std::optional<std::string> address;
        bool configured;
    };
    // A placeholder rules an address out wherever it stands. So do a missing scheme, a scheme
    // other than http or https, and an empty host. The last row shows that the scheme's case does
    // not matter and that a port is allowed.
    const Case cases[] = {
        {std::nullopt, false},
        {"", false},
        {"$(UPDATE_FEED_URL)", false},
        {"https://updates.sayvelo.ai/$(CHANNEL)/appcast.xml", false},
        {"not an address", false},
        {"/appcast.xml", false},
        {"updates.sayvelo.ai/appcast.xml", false},
        {"ftp://updates.sayvelo.ai/appcast.xml", false},
        {"https:///appcast.xml", false},
        {"https://updates.sayvelo.ai/appcast.xml", true},
        {"HTTP://127.0.0.1:8080/appcast.xml", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UpdaterController::isFeedAddressUsable(c.address), c.configured)
            << c.address.value_or("<missing>");
    }
    EXPECT_TRUE(UpdaterController::isFeedConfigured(configured()));
    // Settings with nothing in them count as not configured.
    EXPECT_FALSE(UpdaterController::isFeedConfigured(DeploymentSettings()));
}

TEST(UpdaterController, FoundUpdateIsPublishedOnALaterMainQueueTurn)
{
    Fixture f(configured());
    ASSERT_NE(f.delegate, nullptr);
    int changes = 0;
    f.controller.setOnChanged([&] { ++changes; });

    f.delegate->didFindValidUpdate(itemFor("2.1", "310"));
    // The delegate call only queues the change, so both the version and the notification wait
    // until the queue runs.
    EXPECT_EQ(f.controller.availableUpdateVersion(), std::nullopt);
    EXPECT_EQ(changes, 0);
    f.queue.runUntilIdle();
    EXPECT_EQ(f.controller.availableUpdateVersion(), "2.1");
    EXPECT_EQ(f.controller.availableUpdateBuild(), "310");
    EXPECT_EQ(changes, 1);

    // Two found updates in a row: the latest wins; the same one again notifies nobody.
    f.delegate->didFindValidUpdate(itemFor("2.2", "320"));
    f.delegate->didFindValidUpdate(itemFor("2.3", "330"));
    f.queue.runUntilIdle();
    EXPECT_EQ(f.controller.availableUpdateVersion(), "2.3");
    EXPECT_EQ(f.controller.availableUpdateBuild(), "330");
    f.delegate->didFindValidUpdate(itemFor("2.3", "330"));
    f.queue.runUntilIdle();
    // One change came from 2.1, one each from 2.2 and 2.3, and none from the repeated 2.3, which
    // makes three. Updates found within one turn are thus notified separately, not merged.
    EXPECT_EQ(changes, 3);

    f.delegate->didNotFindUpdate();
    // Withdrawing an update waits for the queue in the same way as publishing one.
    EXPECT_EQ(f.controller.availableUpdateVersion(), "2.3");
    f.queue.runUntilIdle();
    EXPECT_EQ(f.controller.availableUpdateVersion(), std::nullopt);
    EXPECT_EQ(f.controller.availableUpdateBuild(), std::nullopt);
    EXPECT_EQ(changes, 4);
}

TEST(UpdaterController, ConfiguredCheckGoesToTheEngine)
{
    Fixture f(configured());
    ASSERT_NE(f.engine, nullptr);
    EXPECT_TRUE(f.controller.isActive());
    f.controller.checkForUpdates();
    EXPECT_EQ(f.engine->checks, 1);
    // With an engine present the controller shows nothing itself; dialogs are left to the engine.
    EXPECT_TRUE(f.alerts.entries.empty());
}

// Without a feed, or without a key to check downloads with, no engine runs, the screens are told
// updates are not configured, and a check explains.
TEST(UpdaterController, UnconfiguredCheckLogsAndShowsTheDisabledAlert)
{
    // In turn: nothing set, an address still holding its placeholder, a good address without a
    // key, and a good address with an unusable key.
    const DeploymentSettings cases[] = {
        DeploymentSettings(),
        DeploymentSettings::fromJson(R"j({"UpdateFeedURL": "$(UPDATE_FEED_URL)"})j"),
        DeploymentSettings::fromJson(R"({"UpdateFeedURL": "https://u.example/appcast.xml"})"),
        DeploymentSettings::fromJson(
            R"({"UpdateFeedURL": "https://u.example/appcast.xml", "UpdatePublicEDKey": "short"})"),
    };
    for (const auto &settings : cases) {
        // Must come before the Fixture, because the line expected below is logged while the
        // controller is constructed.
        LogCapture log;
        Fixture f(settings);
        EXPECT_EQ(f.engine, nullptr);
        EXPECT_FALSE(f.controller.isActive());
        EXPECT_FALSE(UpdaterController::isFeedConfigured(settings));
        EXPECT_EQ(log.lines().size(), 1u) << log.joined();

        f.controller.checkForUpdates();
        const auto lines = log.lines();
        // Counts only the matching lines, since the capture already holds the one from
        // construction.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const auto &line) {
                                    return line.message.find("update check requested") !=
                                           std::string::npos;
                                }),
                  1)
            << log.joined();
        // Stops the test here on failure, because front() below needs an entry to refer to.
        ASSERT_EQ(f.alerts.entries.size(), 1u);
        const auto &alert = f.alerts.entries.front().alert;
        EXPECT_EQ(alert.kind, UpdateAlert::Kind::NotConfigured);
        EXPECT_EQ(alert.title, "Updates aren't configured");
        EXPECT_TRUE(alert.message.starts_with("This build has no update feed wired up."));
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(f.controller.availableUpdateVersion(), std::nullopt);
    }
}

} // namespace
} // namespace sayvelo
