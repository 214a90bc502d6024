// The Privacy pane's stored choices and its permission rows over probes the test controls.
#include "SettingsTestSupport.hpp"

#include <Permissions/PermissionsCoordinator.hpp>
#include <Settings/PrivacyPaneModel.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using Authorization = MicDiagnostics::Authorization;

// Runs the pane over a real PermissionsCoordinator whose probes answer from plain fields, and over
// a file-backed settings store. A test changes a probe's field, has the coordinator ask again
// through incrementTick() or the pane's request(), and then reads permissionRows(). The fixture
// shares the probes with the coordinator, so a change made after construction still reaches it.
// Stored choices need settle() before the file is read back.
struct ProbeMicrophone final : MicrophoneProbe {
    Authorization answer = Authorization::Restricted;
    Authorization authorization() override { return answer; }
};

struct ProbeDisplay final : DisplayAccessProbe {
    bool granted = false;
    bool isGranted() override { return granted; }
};

// Lets request() run in a test without opening a settings page on the desktop.
struct NoSettingsPages final : PrivacySettingsOpener {
    void open(PermissionCapability) override {}
};

class PrivacyPaneModelTest : public testing::Test {
protected:
    // Called while the permissions member is being initialised, so the three probes it copies must
    // be declared above that member; otherwise it would read pointers not yet constructed.
    PermissionsCoordinator::Platform platform()
    {
        return {microphone, accessibility, inputMonitoring, std::make_unique<NoSettingsPages>()};
    }

    test::SettingsFixture fixture;
    ThreadPool pool{1};
    std::shared_ptr<ProbeMicrophone> microphone = std::make_shared<ProbeMicrophone>();
    std::shared_ptr<ProbeDisplay> accessibility = std::make_shared<ProbeDisplay>();
    std::shared_ptr<ProbeDisplay> inputMonitoring = std::make_shared<ProbeDisplay>();
    PermissionsCoordinator permissions{fixture.queue, pool, platform()};
    // Built last because it refers to the store, the worker and the coordinator above.
    PrivacyPaneModel pane{*fixture.settings, fixture.worker, permissions};
};

TEST_F(PrivacyPaneModelTest, RowsFollowTheProbesEachTimeTheCounterMoves)
{
    // The microphone row has a note only when access was denied: Restricted and NotDetermined are
    // not granted either, yet show none. The two display rows have a note whenever they are not
    // granted.
    const struct {
        Authorization microphone;
        bool display;
        bool micGranted;
        bool micNote;
    } cases[] = {
        {Authorization::Restricted, false, false, false},
        {Authorization::NotDetermined, false, false, false},
        {Authorization::Denied, false, false, true},
        {Authorization::Authorized, true, true, false},
    };
    for (const auto &c : cases) {
        microphone->answer = c.microphone;
        accessibility->granted = c.display;
        inputMonitoring->granted = c.display;
        // Changing the probes' fields is not enough by itself; moving the counter makes the rows
        // take up the new answers.
        permissions.incrementTick();
        const auto rows = pane.permissionRows();
        // Stops the test here on a wrong count, since the rows are indexed below.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].label, "Microphone");
        EXPECT_EQ(rows[0].granted, c.micGranted);
        EXPECT_EQ(rows[0].deniedNote.has_value(), c.micNote);
        for (const auto &row : {rows[1], rows[2]}) {
            EXPECT_EQ(row.granted, c.display) << row.label;
            // The note shows exactly while the permission is missing.
            EXPECT_EQ(row.deniedNote.has_value(), !c.display) << row.label;
        }
    }
}

TEST_F(PrivacyPaneModelTest, ARequestAsksAgainAndTheRowShowsTheNewAnswer)
{
    ASSERT_FALSE(pane.permissionRows()[1].granted);
    accessibility->granted = true;
    // No incrementTick() here: the request itself has to refresh the row.
    pane.request(PermissionRowState::Kind::Accessibility);
    EXPECT_TRUE(pane.permissionRows()[1].granted);
}

TEST_F(PrivacyPaneModelTest, StartsAtTheDefaultsWritingNothingAndStoresEachChoice)
{
    pane.load();
    fixture.settle();
    EXPECT_FALSE(pane.telemetry());
    EXPECT_EQ(pane.audioRetention(), 30);
    // Loading only reads: with nothing chosen yet, not even the file has been created.
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.file("settings.json")));

    // Neither value is the default of 30, and both must come back from the file unchanged, the
    // negative one included.
    for (std::int64_t days : {std::int64_t(-1), std::int64_t(0)}) {
        pane.setAudioRetention(days);
        fixture.settle();
        EXPECT_EQ(fixture.reopen()->get(SettingKeys::audioRetentionDays()), days);
    }
    pane.setTelemetry(true);
    fixture.settle();
    // A second pane over the same store starts from what the first one saved: telemetry on, and 0
    // days, the last value the loop set.
    PrivacyPaneModel again(*fixture.settings, fixture.worker, permissions);
    again.load();
    fixture.settle();
    EXPECT_TRUE(again.telemetry());
    EXPECT_EQ(again.audioRetention(), 0);
}

} // namespace
} // namespace sayvelo
