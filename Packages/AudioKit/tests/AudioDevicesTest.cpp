// Which sources of the sound server count as microphones, and which one is the default.
#include <AudioKit/AudioDevices.hpp>

#include <AudioKit/AudioRecorder.hpp>
#include <Core/ManualClock.hpp>

#include "AudioFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace sayvelo {
namespace {

bool micInUse()
{
    for (const auto &device : AudioDevices::inputDevices()) {
        if (device.uid == "mic") {
            return device.inUse;
        }
    }
    return false;
}

// The test environment's default source "mic" is a remap of the null sink "vmic"; the sink's
// monitor is not a microphone.
TEST(AudioDevices, DefaultMicrophoneOfTheSharedServer)
{
    const auto device = AudioDevices::defaultInputDevice();
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->uid, "mic");
    EXPECT_NE(device->name, "");
    EXPECT_GT(device->inputChannels, 0);

    const auto devices = AudioDevices::inputDevices();
    EXPECT_NE(std::find(devices.begin(), devices.end(), *device), devices.end());
    for (const auto &d : devices) {
        EXPECT_EQ(d.uid.find(".monitor"), std::string::npos) << d.uid;
    }
}

TEST(AudioDevices, MicrophoneIsInUseWhileRecording)
{
    EXPECT_FALSE(micInUse());
    ManualClock clock;
    AudioRecorder recorder(clock);
    recorder.start();
    EXPECT_TRUE(test::eventually(micInUse));
    recorder.cancel();
    EXPECT_TRUE(test::eventually([] { return !micInUse(); }));
}

TEST(AudioDevices, MonitorOnlyAndUnreachableServersHaveNoMicrophone)
{
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(AudioDevices::defaultInputDevice(server.address()), std::nullopt);
    EXPECT_TRUE(AudioDevices::inputDevices(server.address()).empty());

    test::TempDir dir;
    const std::string nowhere = "unix:" + dir.file("no-server").string();
    EXPECT_EQ(AudioDevices::defaultInputDevice(nowhere), std::nullopt);
    EXPECT_TRUE(AudioDevices::inputDevices(nowhere).empty());
}

} // namespace
} // namespace sayvelo
