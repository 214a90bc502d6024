// Microphone capture of one recording at a time from the PulseAudio default source.
#pragma once

#include "AudioKit/PCMBuffer.hpp"

#include <Core/Assert.hpp>
#include <Core/Channel.hpp>
#include <Core/Clock.hpp>
#include <Core/Log.hpp>
#include <Core/Mutex.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct pa_stream;

namespace sayvelo {

class PulseAudioConnection;
struct PulseSource;
struct PulseSourceList;

/// Records the default source as 16 kHz mono float (the server resamples), collects the
/// recording, meters it in 512-sample windows onto the level stream, packs 16-bit chunks of
/// 3,200 bytes onto the chunk stream and logs a trail for diagnosing a silent microphone. A record
/// stream that fails while it runs (the sound server died, the source went away) ends the
/// recording: the chunk stream is closed with the `AudioError`, and `stop` throws it.
/// Any thread; serialises internally (capture callbacks run on the main-loop thread
/// "audio-capture"). Owned by `AudioRecorder`, which calls `start` and `stop` one at a time.
class CaptureSessionEngine {
public:
    /// What the recorder's diagnostics read; describes the latest recording until the next start.
    struct Snapshot {
        int tapBufferCount = 0;
        float lastRMS = -160.0F;
        std::optional<double> lastInputSampleRate;
        std::optional<int> lastInputChannelCount;
    };

    static constexpr std::size_t kRmsWindow = 512;
    static constexpr std::size_t kBytesPerChunk = 3200;
    static constexpr int kTapLogEveryN = 50;

    /// `clock` times the log trail (first buffer after start, wall duration); it must outlive
    /// the engine.
    CaptureSessionEngine(std::shared_ptr<Channel<float>> rmsContinuation,
                         std::shared_ptr<Channel<std::string>> chunkContinuation,
                         std::optional<std::string> server, const Clock &clock);
    /// Stops a capture still running.
    ~CaptureSessionEngine();
    CaptureSessionEngine(const CaptureSessionEngine &) = delete;
    CaptureSessionEngine &operator=(const CaptureSessionEngine &) = delete;

    /// Called on the capture thread at the first buffer of each recording. Set once, before the
    /// first `start`.
    void setOnFirstBuffer(std::function<void()> callback);
    /// Called on the capture thread when a running recording fails. Set once, before the first
    /// `start`.
    void setOnFailure(std::function<void()> callback);
    /// The stream later chunks go to (after an earlier one was closed by a failure). Call it
    /// between recordings.
    void setChunkStream(std::shared_ptr<Channel<std::string>> chunks);

    /// Opens a record stream on the default source for a new recording. Throws
    /// `AudioError::noInputDevice` when the server has no default source that is a microphone,
    /// `AudioError::engineStartFailed` when the server cannot be reached or the stream does not
    /// come up. The per-recording state is reset either way.
    void start();

    /// Ends the recording: closes the stream, delivers the last short chunk and returns every
    /// sample captured. Throws `AudioError::recordingFailed` when the record stream failed
    /// during the recording (what came before is dropped: a cut recording is no result).
    PCMBuffer stop();

    /// True when the current recording's record stream has failed.
    bool failed() const;

    Snapshot snapshot() const;

private:
    struct Session;
    using TimePoint = Clock::TimePoint;

    /// Resets the per-recording state, ends a session left behind and returns the new
    /// session's id.
    std::string beginRecording();
    void logInputDevices(const std::string &id, const PulseSourceList *sources,
                         const PulseSource *microphone) const;
    /// Keeps the source's own format for the first-buffer log line.
    void useSource(const std::string &id, const PulseSource &microphone);
    /// Creates and connects the record stream of `session` and waits until it records; the
    /// failure's description when it does not.
    std::optional<std::string> openRecordStream(Session &session, const PulseSource &microphone,
                                                const std::string &id);

    static void onReadable(pa_stream *stream, std::size_t length, void *engine);
    static void onStreamState(pa_stream *stream, void *engine);
    void handleStreamFailure(const std::string &reason);
    void handleCapturedBuffer(std::span<const float> samples);
    void accumulateRMS(std::span<const float> samples, std::vector<float> &levels)
        SAYVELO_REQUIRES(m_mutex);
    void accumulatePCM16(std::span<const float> samples, std::vector<std::string> &chunks)
        SAYVELO_REQUIRES(m_mutex);
    static void teardown(std::unique_ptr<Session> session);

    const Logger m_log;
    const std::optional<std::string> m_server;
    const Clock &m_clock;
    const std::shared_ptr<Channel<float>> m_rmsContinuation;
    std::function<void()> m_onFirstBuffer;
    std::function<void()> m_onFailure;

    mutable Mutex m_mutex;
    std::unique_ptr<Session> m_session SAYVELO_GUARDED_BY(m_mutex);
    std::shared_ptr<Channel<std::string>> m_chunkContinuation SAYVELO_GUARDED_BY(m_mutex);
    // Why the current recording's record stream failed; none while it is fine.
    std::optional<std::string> m_failure SAYVELO_GUARDED_BY(m_mutex);
    PCMBuffer m_buffer SAYVELO_GUARDED_BY(m_mutex);
    std::vector<float> m_rmsAccumulator SAYVELO_GUARDED_BY(m_mutex);
    std::string m_chunkBytes SAYVELO_GUARDED_BY(m_mutex);
    bool m_haveSourceFormat SAYVELO_GUARDED_BY(m_mutex) = false;
    std::uint32_t m_sourceRate SAYVELO_GUARDED_BY(m_mutex) = 0;
    std::uint32_t m_sourceChannels SAYVELO_GUARDED_BY(m_mutex) = 0;
    int m_sourceSampleFormat SAYVELO_GUARDED_BY(m_mutex) = 0;
    int m_tapBufferCount SAYVELO_GUARDED_BY(m_mutex) = 0;
    float m_lastRMS SAYVELO_GUARDED_BY(m_mutex) = -160.0F;
    float m_peakRMS SAYVELO_GUARDED_BY(m_mutex) = -160.0F;
    std::optional<double> m_lastInputSampleRate SAYVELO_GUARDED_BY(m_mutex);
    std::optional<int> m_lastInputChannelCount SAYVELO_GUARDED_BY(m_mutex);
    std::string m_sessionID SAYVELO_GUARDED_BY(m_mutex);
    std::optional<TimePoint> m_sessionStartedAt SAYVELO_GUARDED_BY(m_mutex);
    std::optional<TimePoint> m_firstTapAt SAYVELO_GUARDED_BY(m_mutex);
    std::optional<TimePoint> m_lastTapAt SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
