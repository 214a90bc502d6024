// The application's microphone recorder with its level and chunk streams.
#pragma once

#include "AudioKit/MicDiagnostics.hpp"
#include "AudioKit/PCMBuffer.hpp"

#include <Core/Assert.hpp>
#include <Core/Channel.hpp>
#include <Core/Mutex.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace sayvelo {

class CaptureSessionEngine;
class Clock;

/// Starts and stops recordings of the default microphone and hands each one out as a
/// `PCMBuffer`. Beside it run two streams for its whole life: the level of every 512 samples
/// (dB, -80...6) and 16-bit little-endian mono chunks of 3,200 bytes (100 ms; the last chunk of a
/// recording, delivered at stop, may be shorter). Any thread; serialises internally (start and
/// stop block while the sound server answers, so keep them off the main thread). Owned by the
/// composition root.
class AudioRecorder {
public:
    /// Unread level values kept; older ones are dropped.
    static constexpr std::size_t kLevelBacklog = 32;
    /// Unread chunks kept (one minute); older ones are dropped, so a recorder nobody reads
    /// (batch dictations) holds no more than this.
    static constexpr std::size_t kChunkBacklog = 600;

    /// `server` is a PulseAudio server address; none means the usual default ($PULSE_SERVER
    /// included). `clock` times the recording log trail and must outlive the recorder.
    explicit AudioRecorder(const Clock &clock, std::optional<std::string> server = std::nullopt);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder &) = delete;
    AudioRecorder &operator=(const AudioRecorder &) = delete;

    /// The level stream, for one reader at a time; never closed.
    const std::shared_ptr<Channel<float>> &rmsStream() const { return m_rmsStream; }
    /// The chunk stream, for one reader at a time. A new recording drops the chunks of earlier
    /// ones that nobody read. It stays open across recordings, unless a recording fails: then it
    /// is closed with that `AudioError` and the next `start` opens a new one, so a reader takes
    /// the stream after `start`.
    std::shared_ptr<Channel<std::string>> pcm16ChunkStream() const;

    /// Starts a recording; does nothing when one is under way (a failed one is not). Throws
    /// `AudioError`
    /// (`noInputDevice`, `engineStartFailed`) and stays idle; the error's description is kept
    /// for `diagnostics()`.
    void start();

    /// Returns once the current recording has delivered its first audio, or when a recording
    /// stops, is cancelled or starts anew, or when `stop` is requested. Every waiter is released.
    void waitForFirstBuffer(std::stop_token stop = {});

    /// Ends the recording and returns every sample of it; empty when idle. Throws
    /// `AudioError::recordingFailed` when the sound server or the record stream failed during
    /// the recording; the recorder is idle afterwards either way.
    PCMBuffer stop();
    /// Ends the recording and discards it (a failure included); nothing when idle.
    void cancel();

    /// The state of the latest recording, the last start error and whether the microphone can
    /// be used (asks the sound server).
    MicDiagnostics diagnostics();

    /// True from a successful `start` until `stop`, `cancel` or a failure of the recording.
    bool recording() const;

private:
    void markFirstBufferReceived();
    void resolvePendingFirstBuffer();

    const std::optional<std::string> m_server;
    const std::shared_ptr<Channel<float>> m_rmsStream;

    // Apart from m_mutex: the stream is handed out while a start or stop waits for the server.
    mutable Mutex m_chunkStreamMutex;
    std::shared_ptr<Channel<std::string>> m_chunkStream SAYVELO_GUARDED_BY(m_chunkStreamMutex);

    mutable Mutex m_mutex;
    bool m_isRecording SAYVELO_GUARDED_BY(m_mutex) = false;
    std::optional<std::string> m_lastStartError SAYVELO_GUARDED_BY(m_mutex);

    // Apart from m_mutex: the first buffer is signalled from the capture thread, which must
    // never wait for a start or stop that is waiting for the capture thread.
    Mutex m_firstBufferMutex;
    std::condition_variable_any m_firstBufferChanged;
    bool m_hasReceivedFirstBuffer SAYVELO_GUARDED_BY(m_firstBufferMutex) = false;
    std::uint64_t m_firstBufferGeneration SAYVELO_GUARDED_BY(m_firstBufferMutex) = 0;

    // Last, so it is destroyed first and its capture thread never sees a half-destroyed recorder.
    std::unique_ptr<CaptureSessionEngine> m_engine;
};

} // namespace sayvelo
