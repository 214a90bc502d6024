// Real recordings from the test environment's virtual microphone, and the recorder's failures.
#include <AudioKit/AudioRecorder.hpp>

#include <AudioKit/AudioError.hpp>
#include <AudioKit/VoiceActivity.hpp>
#include <AudioKit/WAVEncoder.hpp>
#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>

#include "AudioFixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace sayvelo {
namespace {

constexpr float kPi = 3.14159265F;

// A sweep from 100 to 1,000 Hz: it lines up with itself at exactly one offset.
PCMBuffer chirp(double seconds)
{
    const auto count = static_cast<std::size_t>(seconds * 16000);
    std::vector<float> samples(count);
    const double f0 = 100;
    const double f1 = 1000;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 16000;
        const double phase = 2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
        samples[i] = static_cast<float>(0.5 * std::sin(phase));
    }
    return PCMBuffer(std::move(samples));
}

void playIntoMicrophone(const test::TempDir &dir, const PCMBuffer &audio)
{
    const auto path = dir.write("played.wav", WAVEncoder::encode(audio));
    int status = 0;
    test::runCommand("paplay -d vmic " + test::shellQuoted(path.string()), status);
    ASSERT_EQ(status, 0) << "paplay failed";
}

// Reads both streams while a recording runs, as the dictation pipeline does.
class StreamReader {
public:
    explicit StreamReader(AudioRecorder &recorder)
        : m_chunks(recorder.pcm16ChunkStream()), m_levels(recorder.rmsStream()),
          m_thread([this](std::stop_token stop) { run(stop); })
    {
    }

    std::vector<std::string> chunks() const
    {
        std::lock_guard lock(m_mutex);
        return m_chunkList;
    }
    std::size_t chunkBytes() const
    {
        std::lock_guard lock(m_mutex);
        std::size_t total = 0;
        for (const auto &c : m_chunkList) {
            total += c.size();
        }
        return total;
    }
    std::vector<float> levels() const
    {
        std::lock_guard lock(m_mutex);
        return m_levelList;
    }
    /// Waits until the last chunk of a stopped recording has been read.
    void drain(std::size_t expectedBytes)
    {
        EXPECT_TRUE(test::eventually([&] { return chunkBytes() >= expectedBytes; }));
        EXPECT_TRUE(test::eventually([&] { return m_levels->size() == 0; }));
    }

private:
    void run(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            if (auto chunk = m_chunks->receiveFor(std::chrono::milliseconds(5), stop)) {
                std::lock_guard lock(m_mutex);
                m_chunkList.push_back(std::move(*chunk));
            }
            while (auto level = m_levels->tryReceive()) {
                std::lock_guard lock(m_mutex);
                m_levelList.push_back(*level);
            }
        }
    }

    std::shared_ptr<Channel<std::string>> m_chunks;
    std::shared_ptr<Channel<float>> m_levels;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_chunkList;
    std::vector<float> m_levelList;
    std::jthread m_thread;
};

// Mean of x*y over the overlap of `recorded` shifted by `lag` against `played`.
double correlationAt(const std::vector<float> &recorded, const std::vector<float> &played,
                     std::size_t lag)
{
    double sum = 0;
    for (std::size_t i = 0; i < played.size() && lag + i < recorded.size(); ++i) {
        sum += static_cast<double>(recorded[lag + i]) * played[i];
    }
    return sum;
}

std::size_t firstLoudSample(const std::vector<float> &samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.05F) {
            return i;
        }
    }
    return samples.size();
}

// Gives a private server a virtual microphone "m2" and makes it the default source.
void addMicrophone(const test::PrivatePulseServer &server)
{
    ASSERT_EQ(server.pactl("load-module module-null-sink sink_name=v2"), 0);
    ASSERT_EQ(server.pactl("load-module module-remap-source master=v2.monitor source_name=m2"), 0);
    ASSERT_EQ(server.pactl("set-default-source m2"), 0);
}

TEST(AudioRecorder, RecordsTheVirtualMicrophone)
{
    LogCapture log;
    test::TempDir dir;
    const PCMBuffer played = chirp(1.5);
    ManualClock clock;
    AudioRecorder recorder(clock);
    StreamReader reader(recorder);

    recorder.start();
    EXPECT_TRUE(recorder.recording());
    recorder.waitForFirstBuffer();
    playIntoMicrophone(dir, played);
    // The playback is drained; wait until its tail has come back through the source.
    const std::size_t before = reader.chunkBytes();
    ASSERT_TRUE(test::eventually([&] { return reader.chunkBytes() >= before + 16000; }));
    const PCMBuffer recording = recorder.stop();
    EXPECT_FALSE(recorder.recording());

    // The samples are the played sweep, resampled twice by the server.
    const std::size_t onset = firstLoudSample(recording.samples);
    ASSERT_LT(onset, recording.sampleCount()) << "nothing loud was recorded";
    std::size_t lag = onset > 200 ? onset - 200 : 0;
    double best = -1;
    for (std::size_t candidate = lag; candidate < onset + 200; ++candidate) {
        const double c = correlationAt(recording.samples, played.samples, candidate);
        if (c > best) {
            best = c;
            lag = candidate;
        }
    }
    ASSERT_GE(recording.sampleCount(), lag + played.sampleCount() + 1);
    ASSERT_GE(lag, 1U);
    // The server's two rate conversions leave a fractional delay: compare at the best one,
    // interpolating the recording linearly between its samples.
    double signal = 0;
    for (float x : played.samples) {
        signal += static_cast<double>(x) * x;
    }
    double error = std::numeric_limits<double>::infinity();
    for (int step = -20; step <= 20; ++step) {
        const double shift = step / 20.0;
        double sum = 0;
        for (std::size_t i = 0; i < played.sampleCount(); ++i) {
            const double position = static_cast<double>(lag + i) + shift;
            const auto below = static_cast<std::size_t>(std::floor(position));
            const double weight = position - static_cast<double>(below);
            const double value =
                recording.samples[below] * (1 - weight) + recording.samples[below + 1] * weight;
            const double d = value - played.samples[i];
            sum += d * d;
        }
        error = std::min(error, sum);
    }
    EXPECT_LT(std::sqrt(error / signal), 0.06) << "relative error after alignment";

    // Chunks: 3,200 bytes each but the last, together exactly the recording in 16 bits.
    reader.drain(recording.sampleCount() * 2);
    const auto chunks = reader.chunks();
    ASSERT_FALSE(chunks.empty());
    std::string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i + 1 < chunks.size()) {
            EXPECT_EQ(chunks[i].size(), 3200U) << "chunk " << i;
        } else {
            EXPECT_GT(chunks[i].size(), 0U);
            EXPECT_LE(chunks[i].size(), 3200U);
            EXPECT_EQ(chunks[i].size() % 2, 0U);
        }
        joined += chunks[i];
    }
    EXPECT_TRUE(joined == WAVEncoder::encode(recording).substr(44))
        << "the chunks are not the recording's samples";

    // One level per 512 samples: those read plus those the keep-newest buffer dropped.
    const auto levels = reader.levels();
    EXPECT_EQ(levels.size() + recorder.rmsStream()->droppedCount(), recording.sampleCount() / 512);
    float loudest = -80;
    for (float level : levels) {
        EXPECT_GE(level, -80.0F);
        EXPECT_LE(level, 6.0F);
        loudest = std::max(loudest, level);
    }
    EXPECT_GT(loudest, -20.0F);

    const auto diagnostics = recorder.diagnostics();
    EXPECT_EQ(diagnostics.authorization, MicDiagnostics::Authorization::Authorized);
    EXPECT_GT(diagnostics.tapBufferCount, 0);
    EXPECT_TRUE(diagnostics.inputSampleRate.has_value());
    EXPECT_TRUE(diagnostics.inputChannelCount.has_value());
    EXPECT_EQ(diagnostics.lastStartError, std::nullopt);
}

TEST(AudioRecorder, WritesTheLogTrailOfOneSession)
{
    LogCapture log;
    ManualClock clock;
    AudioRecorder recorder(clock);
    recorder.start();
    recorder.waitForFirstBuffer();
    // Enough buffers for several level windows of the silent microphone.
    ASSERT_TRUE(test::eventually([&] { return recorder.diagnostics().tapBufferCount >= 10; }));
    // The trail's times come from the recorder's clock, which stands still until moved here.
    clock.advance(std::chrono::milliseconds(2500));
    const PCMBuffer recording = recorder.stop();

    const std::string text = log.joined();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match,
                                  std::regex("recording.start session=([0-9A-F]{8}) tcc.audio=3")))
        << text;
    const std::string id = match[1];
    const std::vector<std::string> trail = {
        "recording.start session=" + id,
        "recording.halDefaultInput session=" + id + " hasDefault=true name=",
        "uid=mic transport=",
        "recording.halAllInputs session=" + id + " count=",
        "recording.captureDevice session=" + id,
        "recording.engineStarted session=" + id + " \u2014 waiting for first sample buffer",
        "recording.firstBuffer session=" + id + " afterStart=0.00s",
        "converterOK=true",
        "recording.stop session=" + id + " samples=" + std::to_string(recording.sampleCount()),
        "wallDuration=2.50s",
        "firstTapAfter=0.00s",
    };
    std::size_t at = 0;
    for (const auto &step : trail) {
        const auto found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    // Nothing was played, so the recording is digital silence.
    EXPECT_TRUE(log.contains("recording.lowSignal session=" + id + " peakRMS=-80.0")) << text;

    recorder.start();
    recorder.cancel();
    EXPECT_FALSE(std::regex_search(log.joined().substr(text.size()),
                                   std::regex("recording.start session=" + id)))
        << "a new recording reuses the session id";
}

// Chunks nobody read in a batch recording must not reach the reader of the next recording.
TEST(AudioRecorder, NoStaleChunksReachTheNextRecording)
{
    test::TempDir dir;
    ManualClock clock;
    AudioRecorder recorder(clock);
    recorder.start();
    recorder.waitForFirstBuffer();
    playIntoMicrophone(dir, chirp(0.5));
    (void)recorder.stop();
    EXPECT_GT(recorder.pcm16ChunkStream()->size(), 0U);

    recorder.start();
    recorder.waitForFirstBuffer();
    StreamReader reader(recorder);
    ASSERT_TRUE(test::eventually([&] { return reader.chunkBytes() >= 6400; }));
    const PCMBuffer second = recorder.stop();
    reader.drain(second.sampleCount() * 2);
    std::string joined;
    for (const auto &chunk : reader.chunks()) {
        joined += chunk;
    }
    EXPECT_TRUE(joined == WAVEncoder::encode(second).substr(44))
        << "the reader saw " << joined.size() << " bytes for a recording of "
        << second.sampleCount() * 2;
}

TEST(AudioRecorder, IdleAndRepeatedCallsChangeNothing)
{
    ManualClock clock;
    AudioRecorder recorder(clock);
    const auto before = recorder.diagnostics();
    EXPECT_EQ(before, (MicDiagnostics{MicDiagnostics::Authorization::Authorized, std::nullopt,
                                      std::nullopt, 0, -160.0F, std::nullopt}));
    EXPECT_EQ(recorder.stop(), PCMBuffer());
    recorder.cancel();
    EXPECT_FALSE(recorder.recording());

    // A wait that begins before start is released by the start itself.
    std::jthread early([&] { recorder.waitForFirstBuffer(); });
    recorder.start();
    early.join();

    recorder.waitForFirstBuffer();
    const int buffersBefore = recorder.diagnostics().tapBufferCount;
    recorder.start(); // already recording: no restart, the first buffer still counts
    recorder.waitForFirstBuffer();
    EXPECT_TRUE(recorder.recording());
    EXPECT_GE(recorder.diagnostics().tapBufferCount, buffersBefore);
    recorder.cancel();
    EXPECT_FALSE(recorder.recording());
}

TEST(AudioRecorder, NoInputDeviceWhenTheServerHasOnlyAMonitor)
{
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.ready());
    LogCapture log;
    ManualClock clock;
    AudioRecorder recorder(clock, server.address());
    try {
        recorder.start();
        FAIL() << "start succeeded without a microphone";
    } catch (const AudioError &error) {
        EXPECT_EQ(error, AudioError::noInputDevice());
        EXPECT_EQ(error.userMessage(), "No microphone found.");
    }
    EXPECT_FALSE(recorder.recording());
    const auto failed = recorder.diagnostics();
    EXPECT_EQ(failed.lastStartError, "noInputDevice");
    EXPECT_EQ(failed.authorization, MicDiagnostics::Authorization::Denied);
    const std::string text = log.joined();
    const auto start = text.find("tcc.audio=2");
    const auto noDefault = text.find("hasDefault=false name=\u2014 uid=\u2014 transport=\u2014");
    const auto none = text.find("count=0 names=");
    const auto error = text.find("reason=noInputDevice");
    ASSERT_NE(error, std::string::npos) << text;
    EXPECT_LT(start, noDefault);
    EXPECT_LT(noDefault, none);
    EXPECT_LT(none, error);

    // A microphone appears: the next start succeeds and clears the error.
    ASSERT_NO_FATAL_FAILURE(addMicrophone(server));
    recorder.start();
    EXPECT_TRUE(recorder.recording());
    EXPECT_EQ(recorder.diagnostics().lastStartError, std::nullopt);
    recorder.cancel();
}

// The sound server dying mid-recording ends it with an error: a dictation must not paste a
// recording cut short as if it were whole. The live reader learns it from the chunk stream, a
// waiter for the first audio is released, and the next start reports the missing server.
TEST(AudioRecorder, ServerDyingMidRecordingFailsTheRecording)
{
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.ready());
    ASSERT_NO_FATAL_FAILURE(addMicrophone(server));
    LogCapture log;
    ManualClock clock;
    AudioRecorder recorder(clock, server.address());
    recorder.start();
    const auto chunks = recorder.pcm16ChunkStream();
    ASSERT_TRUE(test::eventually([&] { return recorder.diagnostics().tapBufferCount >= 3; }));

    server.stop();
    EXPECT_TRUE(test::eventually([&] { return !recorder.recording(); }));
    try {
        while (chunks->receive()) {
        }
        ADD_FAILURE() << "the chunk stream ended without the error";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.kind(), AudioError::Kind::RecordingFailed) << error.description();
    }
    recorder.waitForFirstBuffer();
    try {
        (void)recorder.stop();
        ADD_FAILURE() << "stop handed out the cut recording";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.kind(), AudioError::Kind::RecordingFailed);
        EXPECT_EQ(error.userMessage().rfind("Recording stopped: ", 0), 0U) << error.userMessage();
    }
    EXPECT_TRUE(log.contains("reason=streamFailed")) << log.joined();
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(recorder.stop(), PCMBuffer());

    EXPECT_THROW(recorder.start(), AudioError);
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(recorder.diagnostics().authorization, MicDiagnostics::Authorization::Denied);
    // The failed recording closed its chunk stream; the next one has a fresh stream.
    EXPECT_TRUE(chunks->isClosed());
    EXPECT_FALSE(recorder.pcm16ChunkStream()->isClosed());
}

// A recording that dies before its first audio releases whoever waits for that audio, and
// cancel discards it like any other, without an error.
TEST(AudioRecorder, FailureBeforeTheFirstAudioReleasesTheWaiter)
{
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.ready());
    ASSERT_NO_FATAL_FAILURE(addMicrophone(server));
    ManualClock clock;
    AudioRecorder recorder(clock, server.address());
    recorder.start();
    // This server's idle sink delivers its first audio only after about two seconds.
    std::promise<void> released;
    std::jthread waiter([&] {
        recorder.waitForFirstBuffer();
        released.set_value();
    });
    server.stop();
    EXPECT_EQ(released.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(recorder.recording());
    EXPECT_NO_THROW(recorder.cancel());
    EXPECT_EQ(recorder.stop(), PCMBuffer());
}

TEST(AudioRecorder, EngineStartFailsWhenNoServerAnswers)
{
    test::TempDir dir;
    LogCapture log;
    ManualClock clock;
    AudioRecorder recorder(clock, "unix:" + dir.file("no-server").string());
    try {
        recorder.start();
        FAIL() << "start succeeded without a server";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.kind(), AudioError::Kind::EngineStartFailed);
        EXPECT_EQ(error.reason().rfind("PulseAudio: ", 0), 0U) << error.reason();
        EXPECT_EQ(recorder.diagnostics().lastStartError, error.description());
    }
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(log.contains("reason=inputInitFailed error=")) << log.joined();
}

} // namespace
} // namespace sayvelo
