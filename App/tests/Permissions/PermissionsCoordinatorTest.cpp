// The permission coordinator's counter, its per-tick answers and the pages its refusals open.
#include <Permissions/PermissionsCoordinator.hpp>

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>

#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace sayvelo {
namespace {

using Authorization = MicDiagnostics::Authorization;
using Capability = PermissionsCoordinator::Capability;

// Microphone requests are answered through the queue and the coordinator is given a thread pool,
// so the probe may be asked on another thread than the test's. The answer and the counter are
// therefore atomic.
class FakeMicrophone final : public MicrophoneProbe {
public:
    Authorization authorization() override
    {
        ++asked;
        return answer.load();
    }
    std::atomic<Authorization> answer{Authorization::Authorized};
    std::atomic<int> asked{0};
};

// Display requests return their answer straight to the caller, so plain fields are enough here.
class FakeDisplay final : public DisplayAccessProbe {
public:
    bool isGranted() override
    {
        ++asked;
        return answer;
    }
    bool answer = true;
    int asked = 0;
};

class RecordingOpener final : public PrivacySettingsOpener {
public:
    // The coordinator takes ownership of the opener, so the test could not ask it later. It writes
    // to a list of the test's instead, which must outlive the coordinator.
    explicit RecordingOpener(std::vector<Capability> &opened) : m_opened(opened) {}
    void open(Capability capability) override { m_opened.push_back(capability); }

private:
    std::vector<Capability> &m_opened;
};

class PermissionsCoordinatorTest : public testing::Test {
protected:
    PermissionsCoordinatorTest()
        : coordinator(queue, pool,
                      PermissionsCoordinator::Platform{microphone, accessibility, inputMonitoring,
                                                       std::make_unique<RecordingOpener>(opened)})
    {
    }

    /// Runs a microphone request to its reply and returns the answer it delivered.
    std::optional<bool> requestMicrophone()
    {
        // Stays empty until the reply has run, so a missing reply can be told from a refusal.
        std::optional<bool> answer;
        coordinator.requestMicrophone([&](bool granted) { answer = granted; });
        // The reply is delivered through the main queue, which runs only when the test drives it;
        // without this the callback would not be called.
        EXPECT_TRUE(queue.runUntil([&] { return answer.has_value(); }));
        return answer;
    }

    ManualMainQueue queue;
    ThreadPool pool{1};
    std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
    std::shared_ptr<FakeDisplay> accessibility = std::make_shared<FakeDisplay>();
    std::shared_ptr<FakeDisplay> inputMonitoring = std::make_shared<FakeDisplay>();
    std::vector<Capability> opened;
    // Declared last because its construction uses every member above. It is also destroyed first,
    // while the queue, the pool and the list of opened pages still exist.
    PermissionsCoordinator coordinator;
};

TEST_F(PermissionsCoordinatorTest, EveryRequestRaisesTheTickByExactlyOneWhateverTheAnswer)
{
    std::vector<std::int64_t> observed;
    coordinator.setOnTickChanged([&](std::int64_t tick) { observed.push_back(tick); });
    EXPECT_EQ(coordinator.tick(), 0);

    // Two rounds of four requests: the first takes the tick from 0 to 4, the second from 4 to 8,
    // and the observer must see each value once and in order.
    for (bool granted : {true, false}) {
        microphone->answer = granted ? Authorization::Authorized : Authorization::Denied;
        accessibility->answer = granted;
        inputMonitoring->answer = granted;
        const auto before = coordinator.tick();
        // A plain refresh asks for nothing, yet it counts as one step like the three requests.
        coordinator.refresh();
        EXPECT_EQ(coordinator.tick(), before + 1);
        EXPECT_EQ(requestMicrophone(), granted);
        EXPECT_EQ(coordinator.tick(), before + 2);
        EXPECT_EQ(coordinator.promptAccessibility(), granted);
        EXPECT_EQ(coordinator.tick(), before + 3);
        EXPECT_EQ(coordinator.requestInputMonitoring(), granted);
        EXPECT_EQ(coordinator.tick(), before + 4);
    }
    EXPECT_EQ(observed, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(PermissionsCoordinatorTest, OnlyRefusedRequestsOpenTheirSettingsPage)
{
    // A missing reply is read as false here and as true in the refused half below, so it fails the
    // check in both.
    EXPECT_TRUE(requestMicrophone().value_or(false));
    EXPECT_TRUE(coordinator.promptAccessibility());
    EXPECT_TRUE(coordinator.requestInputMonitoring());
    EXPECT_TRUE(opened.empty());

    // Restricted, not Denied: any answer short of Authorized has to lead to the settings page.
    microphone->answer = Authorization::Restricted;
    accessibility->answer = false;
    inputMonitoring->answer = false;
    EXPECT_FALSE(requestMicrophone().value_or(true));
    EXPECT_FALSE(coordinator.promptAccessibility());
    EXPECT_FALSE(coordinator.requestInputMonitoring());
    // One page for each refusal, in the order of the requests, and none left over from the granted
    // half.
    EXPECT_EQ(opened, (std::vector<Capability>{Capability::Microphone, Capability::Accessibility,
                                               Capability::InputMonitoring}));
}

TEST_F(PermissionsCoordinatorTest, AnswersAreAskedOncePerTickAndAgainAfterItChanges)
{
    microphone->answer = Authorization::Denied;
    accessibility->answer = false;
    EXPECT_FALSE(coordinator.microphoneGranted());
    // Status and granted flag come from the same stored answer, so the probe is asked once for the
    // two calls.
    EXPECT_EQ(coordinator.microphoneStatus(), Authorization::Denied);
    EXPECT_FALSE(coordinator.accessibilityTrusted());
    EXPECT_FALSE(coordinator.accessibilityTrusted());
    EXPECT_EQ(microphone->asked, 1);
    EXPECT_EQ(accessibility->asked, 1);

    // The user changed the permissions elsewhere; the answers hold until the application is
    // active again.
    microphone->answer = Authorization::Authorized;
    accessibility->answer = true;
    // Still the old answer, although the probe would now say Authorized.
    EXPECT_FALSE(coordinator.microphoneGranted());
    // A new tick makes the stored answers stale. The next call for each permission asks its probe
    // again, which brings both counters from 1 to 2.
    coordinator.incrementTick();
    EXPECT_TRUE(coordinator.microphoneGranted());
    EXPECT_TRUE(coordinator.accessibilityTrusted());
    EXPECT_EQ(microphone->asked, 2);
    EXPECT_EQ(accessibility->asked, 2);
}

TEST_F(PermissionsCoordinatorTest, OnlyAnAuthorizedMicrophoneCountsAsGranted)
{
    for (auto status :
         {Authorization::Restricted, Authorization::Denied, Authorization::NotDetermined,
          Authorization::Unknown, Authorization::Authorized}) {
        microphone->answer = status;
        // Raises the tick; otherwise the status of the previous round would still be returned.
        coordinator.refresh();
        EXPECT_EQ(coordinator.microphoneStatus(), status);
        EXPECT_EQ(coordinator.microphoneGranted(), status == Authorization::Authorized)
            << rawValue(status);
    }
}

TEST_F(PermissionsCoordinatorTest, SnapshotHoldsExactlyTheThreeLiveStates)
{
    microphone->answer = Authorization::Authorized;
    accessibility->answer = false;
    inputMonitoring->answer = true;
    const auto states = coordinator.snapshot();
    // Compares the whole map, so a missing or an additional entry fails as well as a wrong value.
    EXPECT_EQ(states, (std::map<Capability, bool>{{Capability::Microphone, true},
                                                  {Capability::Accessibility, false},
                                                  {Capability::InputMonitoring, true}}));
}

TEST(PermissionsCoordinatorLifetime, AMicrophoneAnswerArrivingAfterTheCoordinatorIsDropped)
{
    // The queue, the pool and the list live outside the inner scope because the reply is run after
    // the coordinator has gone.
    ManualMainQueue queue;
    ThreadPool pool{1};
    std::vector<Capability> opened;
    bool completed = false;
    {
        auto microphone = std::make_shared<FakeMicrophone>();
        // Denied, so that a reply that wrongly went through would open a settings page as well as
        // call the callback.
        microphone->answer = Authorization::Denied;
        PermissionsCoordinator coordinator(queue, pool,
                                           {microphone, std::make_shared<FakeDisplay>(),
                                            std::make_shared<FakeDisplay>(),
                                            std::make_unique<RecordingOpener>(opened)});
        coordinator.requestMicrophone([&](bool) { completed = true; });
        // Waits until the reply is queued but does not run it, so the coordinator is destroyed
        // with its answer still on the way.
        ASSERT_TRUE(test::eventually([&] { return queue.pending() > 0; }));
    }
    // Runs the waiting reply. It must notice that its coordinator is gone and do nothing.
    queue.runUntilIdle();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(opened.empty());
}

} // namespace
} // namespace sayvelo
