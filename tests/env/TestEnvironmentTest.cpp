// Checks the private desktop of scripts/test-env: X extensions, the virtual microphone, and the
// Secret Service.
#include <AudioKit/AudioRecorder.hpp>
#include <Core/ManualClock.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <libsecret/secret.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Four independent tests probe the running session through the client libraries an application
// would use. Both audio tests write a sine to a WAV file in a temporary folder, open their
// recording before playback starts, play the file into the sink "vmic" with paplay, and then judge
// the recorded samples by where the loud stretch begins and ends. One checks pitch and level
// through PulseAudio directly, the other completeness through AudioRecorder. The X test only
// queries extensions, and the secret test stores, reads back and clears one item.
constexpr int kRate = 16000;
constexpr double kTone = 440.0;

// Writes a 44-byte header, then mono 16-bit PCM. The integers go out in host byte order, so the
// file is valid only on a little-endian machine. For 1.5 s there are 24000 frames, a data size of
// 48000 and a RIFF size of 48036, which leaves out the first 8 bytes.
void writeToneWav(const std::string &path, double seconds)
{
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double s = 0.5 * std::sin(2.0 * M_PI * kTone * i / kRate);
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32767)));
    }
}

TEST(TestEnvironment, XServerHasXTestAndXInput2)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "DISPLAY=" << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    EXPECT_TRUE(XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor));
    int opcode = 0;
    EXPECT_TRUE(XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase));
    // In and out: the client offers 2.0 here and the server writes back the version it will speak.
    int xiMajor = 2, xiMinor = 0;
    EXPECT_EQ(XIQueryVersion(display, &xiMajor, &xiMinor), Success);
    XCloseDisplay(display);
}

TEST(TestEnvironment, VirtualMicrophoneCapturesWhatIsPlayedIntoIt)
{
    sayvelo::test::TempDir dir;
    const auto wav = dir.file("tone.wav").string();
    writeToneWav(wav, 1.5);

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    // Ask for small fragments: with the default (about two seconds) the remapped source hands
    // over silence until its first fragment fills.
    pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                        static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), 3200};
    int error = 0;
    pa_simple *capture = pa_simple_new(nullptr, "sayvelo-testenv", PA_STREAM_RECORD, nullptr,
                                       "capture", &spec, nullptr, &attr, &error);
    ASSERT_NE(capture, nullptr) << pa_strerror(error);

    // Playback needs its own thread because the read below blocks until all 3 s (48000 samples)
    // have arrived. The 1.5 s tone leaves the other half as room for start-up delay.
    std::thread player([&] { EXPECT_EQ(std::system(("paplay -d vmic " + wav).c_str()), 0); });
    std::vector<float> samples(static_cast<std::size_t>(kRate * 3));
    const int read = pa_simple_read(capture, samples.data(), samples.size() * sizeof(float), &error);
    // Join and free before the assertion: a failed ASSERT returns at once, and destroying a thread
    // that is still joinable would terminate the program.
    player.join();
    pa_simple_free(capture);
    ASSERT_EQ(read, 0) << pa_strerror(error);

    // Find the loud stretch and measure its frequency by counting zero crossings.
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.2f) {
            first = std::min(first, i);
            last = i;
        }
    }
    // Silence leaves first at samples.size() and last at 0, so this also keeps the unsigned last -
    // first from wrapping.
    ASSERT_LT(first, last) << "no sound reached the microphone";
    EXPECT_GT(last - first, static_cast<std::size_t>(kRate)) << "less than a second of tone";
    float peak = 0;
    std::size_t crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
        if ((samples[i - 1] < 0) != (samples[i] < 0)) {
            ++crossings;
        }
    }
    // Two crossings make one cycle: 1320 crossings over 24000 samples give 660 / 1.5 s = 440 Hz. A
    // silent gap inside the tone lengthens the span without adding crossings and so lowers the
    // result.
    const double frequency = crossings / 2.0 / (static_cast<double>(last - first) / kRate);
    EXPECT_NEAR(frequency, kTone, 10.0);
    EXPECT_NEAR(peak, 0.5f, 0.05f);
}

// An idle null sink renders in blocks of about two seconds; unless the environment keeps the
// virtual microphone running, the first recording of a process hears nothing for that long and
// loses whatever was said at its start.
TEST(TestEnvironment, FirstRecordingOfAProcessHearsAToneFromItsStart)
{
    sayvelo::test::TempDir dir;
    const auto wav = dir.file("tone.wav").string();
    const double seconds = 1.0;
    writeToneWav(wav, seconds);

    sayvelo::ManualClock clock;
    sayvelo::AudioRecorder recorder(clock);
    recorder.start();
    EXPECT_EQ(std::system(("paplay -d vmic " + wav).c_str()), 0);
    // The playback is drained; let its tail come back through the source.
    const auto chunks = recorder.pcm16ChunkStream();
    // Counted after paplay has exited, so the five further chunks were delivered after playback
    // ended.
    const std::size_t before = chunks->size();
    ASSERT_TRUE(sayvelo::test::eventually([&] { return chunks->size() >= before + 5; }));
    const auto samples = recorder.stop().samples;

    std::size_t first = samples.size(), last = 0;
    double energy = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The span between first and last cannot reveal a dropout in the middle, but the energy
        // sum can: a full second gives about 2000, and the check below wants more than 1900.
        energy += static_cast<double>(samples[i]) * samples[i];
        if (std::fabs(samples[i]) > 0.2f) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, last) << "no sound reached the first recording";
    EXPECT_GT(static_cast<double>(last - first), 0.98 * seconds * kRate)
        << "the tone's start is missing";
    // A sine of amplitude 0.5 carries 0.125 per sample.
    EXPECT_GT(energy, 0.95 * 0.125 * seconds * kRate);
}

TEST(TestEnvironment, SecretServiceStoresAndReturnsASecret)
{
    static const SecretSchema schema = {
        "ai.sayvelo.TestEnvironment",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GError *error = nullptr;
    // Attributes are passed as name and value pairs ended by a null. An item left over with the
    // same attributes is replaced, so a rerun still passes.
    ASSERT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "test secret",
                                           "s3cr3t", nullptr, &error, "account", "env", nullptr))
        << (error ? error->message : "");
    // A lookup that finds nothing returns null without setting an error, hence the fallback in the
    // message below.
    gchar *value = secret_password_lookup_sync(&schema, nullptr, &error, "account", "env", nullptr);
    ASSERT_NE(value, nullptr) << (error ? error->message : "");
    EXPECT_STREQ(value, "s3cr3t");
    secret_password_free(value);
    // Returns true only if something was removed, and leaves the keyring without the test's item.
    EXPECT_TRUE(secret_password_clear_sync(&schema, nullptr, &error, "account", "env", nullptr));
}

} // namespace
