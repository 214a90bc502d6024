// Tests of the microphone activity listener against the test environment's sound server.
#include <MeetingKit/MicActivityListener.hpp>

#include <AudioKit/AudioDevices.hpp>
#include <ProcessHostKit/BackgroundProcess.hpp>

#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Event = MicActivityListener::Event;

// Also false when there is no default input device, so "free" and "absent" look alike; `SetUp`
// rules out the second before relying on this.
bool microphoneInUse()
{
    const auto device = AudioDevices::defaultInputDevice();
    return device && device->inUse;
}

// Records from the default source until stopped.
std::unique_ptr<BackgroundProcess> record()
{
    auto recorder = BackgroundProcess::launch("/usr/bin/parec", {"--latency-msec=20"});
    // Launching returns before the recorder has opened the microphone, so the wait keeps tests
    // from running ahead. A function that returns a value cannot use a fatal assertion, hence
    // EXPECT.
    EXPECT_TRUE(test::eventually(microphoneInUse)) << "parec never opened the microphone";
    return recorder;
}

// Takes the recorder over and returns once the microphone shows as free, so a following recording
// begins from an idle device.
void endRecording(std::unique_ptr<BackgroundProcess> recorder)
{
    recorder->stop();
    EXPECT_TRUE(test::eventually([] { return !microphoneInUse(); }));
}

class MicActivityListenerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in `SetUp` makes GoogleTest skip the test body, so no test runs without
        // a microphone or with one already busy.
        ASSERT_TRUE(AudioDevices::defaultInputDevice()) << "runs under scripts/test-env";
        ASSERT_FALSE(microphoneInUse());
    }
};

TEST_F(MicActivityListenerTest, FollowsARecordingFromStartToEnd)
{
    MicActivityListener listener;
    auto events = listener.events();
    listener.start();
    listener.start();
    // An idle microphone at the start is no change and brings no event.
    EXPECT_EQ(events->tryReceive(), std::nullopt);
    EXPECT_FALSE(listener.isActive());

    auto recorder = record();
    EXPECT_EQ(events->receiveFor(10s), Event::Active);
    EXPECT_TRUE(listener.isActive());

    endRecording(std::move(recorder));
    EXPECT_EQ(events->receiveFor(10s), Event::Inactive);
    EXPECT_FALSE(listener.isActive());
    // One watch despite two starts: each change came once.
    EXPECT_EQ(events->tryReceive(), std::nullopt);
}

TEST_F(MicActivityListenerTest, MicrophoneAlreadyInUseIsReportedAtStart)
{
    // Recording comes before the listener exists, so no later change could account for the event.
    auto recorder = record();
    MicActivityListener listener;
    listener.start();
    // Does not wait: the event has to be queued by the time `start` returns.
    EXPECT_EQ(listener.events()->tryReceive(), Event::Active);
    EXPECT_TRUE(listener.isActive());
    endRecording(std::move(recorder));
}

TEST_F(MicActivityListenerTest, NothingIsReportedAfterStop)
{
    MicActivityListener stopped;
    stopped.start();
    stopped.stop();
    // A listener still running shows when the changes have been delivered.
    MicActivityListener witness;
    witness.start();

    auto first = record();
    // Waiting for each change on the witness proves that the sound server announced it, which
    // gives the empty channel of the stopped listener its meaning.
    EXPECT_EQ(witness.events()->receiveFor(10s), Event::Active);
    endRecording(std::move(first));
    EXPECT_EQ(witness.events()->receiveFor(10s), Event::Inactive);
    EXPECT_EQ(stopped.events()->tryReceive(), std::nullopt);
    EXPECT_FALSE(stopped.isActive());

    // Started again, it watches anew.
    stopped.start();
    auto recorder = record();
    // The microphone was free again when the listener restarted, so this event belongs to the
    // second recording.
    EXPECT_EQ(stopped.events()->receiveFor(10s), Event::Active);
    endRecording(std::move(recorder));
}

} // namespace
} // namespace sayvelo
