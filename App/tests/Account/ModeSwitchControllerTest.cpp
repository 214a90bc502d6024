// The mode popover's rows and both switch flows, with a scripted alert, a settings store whose
// writes can fail and a local product cloud.
#include "Account/ModeSwitchController.hpp"

#include "AccountTestSupport.hpp"
#include "CloudTestSupport.hpp"

#include <Cloud/CloudService.hpp>
#include <TestSupport/RealClock.hpp>
#include <Sync/AuthState.hpp>

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using test::jsonAnswer;
using test::RecordedRequest;

// Runs a ModeSwitchController over a real settings store, cloud service and local HTTP server, so
// a test can check the stored flag, the requests sent and the callbacks together. The constructor
// ties the section, alert and dismiss hooks to recording fields; the alert only parks its answer,
// so the test decides when and how the user replies. Controller and cloud service share one pool
// and one hand-pumped queue, so a flow ends only while a test pumps: show() waits for the stored
// mode, handleSwitch() starts a switch and finishSwitch() waits for its end.
class ModeSwitchControllerTest : public ::testing::Test {
protected:
    ModeSwitchControllerTest()
    {
        auto defaults = std::make_unique<test::FailingDefaults>();
        // The raw pointer is taken before the move gives the store away, so a test can still flip
        // failWrites on it.
        this->defaults = defaults.get();
        settings = std::make_unique<SettingsStore>(std::move(defaults),
                                                   std::make_unique<InMemoryKeychainStore>());
        cloud = std::make_unique<CloudService>(*settings, std::make_unique<CurlHTTPClient>(test::realClock()),
                                               server.baseUrl(), queue, pool);
        // Any path other than the two device calls gets the usage body, so an unexpected request
        // shows up only where a test checks the request list or count.
        server.setHandler([](const RecordedRequest &request) {
            if (request.path == "/device/register") {
                return jsonAnswer(test::registrationBody("d-1", "sk-new"));
            }
            if (request.path == "/device/bind") {
                return jsonAnswer(test::bindBody());
            }
            return jsonAnswer(test::usageBody("pro", 250));
        });
        controller = std::make_unique<ModeSwitchController>(
            ModeSwitchServices{*settings, *cloud, authState, queue, pool,
                               [this](SidebarSection section) { selected.push_back(section); }},
            [this](std::function<void(bool)> answer) {
                // A second alert would replace the parked answer without a trace, so the count is
                // what reveals it.
                ++alerts;
                pendingAnswer = std::move(answer);
            });
        controller->setDismiss([this] { ++dismissals; });
    }

    // ASSERT_TRUE returns from this helper only: if the load times out the test is marked failed,
    // but the caller's next lines still run.
    void show()
    {
        controller->popoverShown();
        ASSERT_TRUE(queue.runUntil([&] { return controller->isLoaded(); }));
    }
    void finishSwitch()
    {
        ASSERT_TRUE(queue.runUntil([&] { return !controller->isSwitching(); }));
    }
    bool storedCloudMode() const { return settings->get(SettingKeys::cloudMode()); }

    // Declaration order matters. Destruction runs backwards, so the controller goes before the
    // cloud service, settings, pool and queue it was built over, and the server goes last.
    test::TestHttpServer server;
    ManualMainQueue queue;
    ThreadPool pool{2};
    // Owned by the settings store and valid only as long as that store lives.
    test::FailingDefaults *defaults = nullptr;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<CloudService> cloud;
    AuthState authState;
    std::vector<SidebarSection> selected;
    int alerts = 0;
    int dismissals = 0;
    std::function<void(bool)> pendingAnswer;
    std::unique_ptr<ModeSwitchController> controller;
};

TEST_F(ModeSwitchControllerTest, PlanAndCreditRowsFollowUsageAndSession)
{
    struct Case {
        // No plan means no usage record at all; the balance of such a row is not used.
        std::optional<std::string> plan;
        std::int64_t balance;
        bool signedIn;
        const char *label;
        std::optional<std::string> credits;
    };
    // In these rows only the exact text "pro" gives the Pro label, even without a session. With
    // any other plan the session decides, so "team" signed out reads "Signed out" and "Pro" signed
    // in reads "Free". The credit text needs just a usage record and prints the balance as it is:
    // -5 gives "-5 credits", and 12500 gets no separator.
    const Case cases[] = {
        {std::nullopt, 0, false, "Signed out", std::nullopt},
        {std::nullopt, 0, true, "Free", std::nullopt},
        {"pro", 250, false, "Pro", "250 credits"},
        {"free", 0, true, "Free", "0 credits"},
        {"team", -5, false, "Signed out", "-5 credits"},
        {"Pro", 12500, true, "Free", "12500 credits"},
    };
    for (const auto &c : cases) {
        // All rows share one controller, so a row without a session or a plan has to clear what
        // the row before it left behind.
        authState.seed(c.signedIn ? std::optional(test::accountSession("a@b.c")) : std::nullopt);
        if (c.plan) {
            CloudUsage usage;
            usage.plan = *c.plan;
            usage.creditBalance = c.balance;
            cloud->setUsage(usage);
        } else {
            cloud->setUsage(std::nullopt);
        }
        // The popover is not shown in this test, so the titles come from the mode the controller
        // assumes before it has loaded one, which is Cloud.
        const ModeFace face = controller->face();
        EXPECT_EQ(face.planLeft, c.label) << c.plan.value_or("none");
        EXPECT_EQ(face.planRight, c.credits) << c.plan.value_or("none");
        EXPECT_EQ(face.title, "Cloud Mode");
        EXPECT_EQ(face.switchTitle, "Switch to Local Mode");
    }
}

// Until the stored mode is read, a click would take the Cloud path whatever is stored.
TEST_F(ModeSwitchControllerTest, ReadsTheStoredModeBeforeAClickCanAct)
{
    // Local is the opposite of the assumed mode, so finding it later proves that the store was
    // read.
    settings->set(SettingKeys::cloudMode(), false);
    // The queue is not pumped before the next two checks, so the load has not been reported yet
    // and the click must be refused.
    controller->popoverShown();
    EXPECT_FALSE(controller->canSwitch());
    EXPECT_FALSE(controller->handleSwitch());
    ASSERT_TRUE(queue.runUntil([&] { return controller->isLoaded(); }));
    EXPECT_FALSE(controller->cloudMode());
    const ModeFace face = controller->face();
    EXPECT_EQ(face.title, "Local Mode");
    EXPECT_EQ(face.planLeft, "BYOK");
    EXPECT_EQ(face.planRight, "configured in Settings");
    EXPECT_EQ(face.switchTitle, "Switch to Cloud Mode");
    EXPECT_EQ(alerts, 0);
}

TEST_F(ModeSwitchControllerTest, GoingLocalAsksFirstAndCancelChangesNothing)
{
    show();
    // No mode was stored beforehand, so this also pins Cloud as the default.
    EXPECT_TRUE(controller->cloudMode());
    ASSERT_TRUE(controller->handleSwitch());
    EXPECT_EQ(alerts, 1);
    // A second click while the alert is up is refused.
    EXPECT_FALSE(controller->handleSwitch());
    EXPECT_EQ(alerts, 1);
    // Cancelling ends the switch inside the callback itself, so the checks need no pumping.
    pendingAnswer(false);
    EXPECT_FALSE(controller->isSwitching());
    EXPECT_TRUE(controller->cloudMode());
    EXPECT_TRUE(storedCloudMode());
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(dismissals, 0);

    ASSERT_TRUE(controller->handleSwitch());
    pendingAnswer(true);
    finishSwitch();
    EXPECT_FALSE(controller->cloudMode());
    EXPECT_FALSE(storedCloudMode());
    EXPECT_EQ(selected, std::vector{SidebarSection::Settings});
    EXPECT_EQ(dismissals, 1);
    // Going local is a settings change only; neither the cancelled nor the accepted round sends a
    // request.
    EXPECT_EQ(server.requestCount(), 0u);
}

// The alert opening closes the popover; the answer still finishes the switch.
TEST_F(ModeSwitchControllerTest, AnswerAfterThePopoverClosedStillSwitches)
{
    show();
    ASSERT_TRUE(controller->handleSwitch());
    // With the hook cleared the switch must finish without calling it, since calling an empty
    // std::function throws.
    controller->setDismiss(nullptr);
    pendingAnswer(true);
    finishSwitch();
    EXPECT_FALSE(storedCloudMode());
    EXPECT_EQ(selected, std::vector{SidebarSection::Settings});
}

TEST_F(ModeSwitchControllerTest, GoingToTheCloudSignedOutRegistersAndOpensAccount)
{
    settings->set(SettingKeys::cloudMode(), false);
    show();
    ASSERT_TRUE(controller->handleSwitch());
    // This direction raises no alert; the second click is refused because the first switch is
    // still under way.
    EXPECT_FALSE(controller->handleSwitch());
    finishSwitch();
    EXPECT_TRUE(storedCloudMode());
    EXPECT_TRUE(controller->cloudMode());
    EXPECT_EQ(selected, std::vector{SidebarSection::Account});
    EXPECT_EQ(dismissals, 1);
    // Without a session the flow stops after registration: no bind and no usage request. The
    // assert also guards the index on the next line.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/device/register");
    EXPECT_EQ(alerts, 0);
}

TEST_F(ModeSwitchControllerTest, GoingToTheCloudSignedInBindsAndKeepsTheSelection)
{
    settings->set(SettingKeys::cloudMode(), false);
    // The session is what adds the bind and usage requests to the registration, and what leaves
    // the sidebar selection alone.
    authState.seed(test::cloudSession("u-1", "tok-1"));
    show();
    ASSERT_TRUE(controller->handleSwitch());
    finishSwitch();
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(dismissals, 1);
    std::vector<std::string> paths;
    for (const auto &request : server.requests()) {
        paths.push_back(request.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/device/register", "/device/bind", "/user/usage"}));
    // The server's usage answer carries "pro" and 250, so these rows show that the fetched record
    // was in place by the time the switch ended.
    EXPECT_EQ(controller->face().planLeft, "Pro");
    EXPECT_EQ(controller->face().planRight, "250 credits");
}

// A write that fails is shown; the mode, the selection and the open popover stay as they were.
TEST_F(ModeSwitchControllerTest, FailedWriteIsShownAndKeepsTheStoredMode)
{
    show();
    // Writes start to fail only after the mode has loaded, so the alert is still raised and
    // accepted and the failure hits the write behind it.
    defaults->failWrites = true;
    ASSERT_TRUE(controller->handleSwitch());
    pendingAnswer(true);
    finishSwitch();
    EXPECT_TRUE(controller->cloudMode());
    ASSERT_TRUE(controller->errorMessage());
    EXPECT_TRUE(controller->errorMessage()->starts_with("Couldn't switch modes: "))
        << *controller->errorMessage();
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(dismissals, 0);

    // The other way round, nothing reaches the cloud either.
    defaults->failWrites = false;
    // The starting mode for this half has to be stored while writes still work.
    settings->set(SettingKeys::cloudMode(), false);
    // Showing the popover again reads the changed mode and clears the error of the first half.
    show();
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    defaults->failWrites = true;
    ASSERT_TRUE(controller->handleSwitch());
    finishSwitch();
    EXPECT_FALSE(controller->cloudMode());
    EXPECT_TRUE(controller->errorMessage());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(dismissals, 0);
}

} // namespace
} // namespace sayvelo
