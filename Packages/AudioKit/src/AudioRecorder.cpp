// Recordings of the default microphone on top of the capture engine.
#include "AudioKit/AudioRecorder.hpp"

#include "AudioKit/AudioDevices.hpp"
#include "AudioKit/AudioError.hpp"
#include "CaptureSessionEngine.hpp"

namespace sayvelo {

namespace {

std::shared_ptr<Channel<std::string>> makeChunkStream()
{
    return std::make_shared<Channel<std::string>>(
        BufferingPolicy::keepNewest(AudioRecorder::kChunkBacklog));
}

} // namespace

AudioRecorder::AudioRecorder(const Clock &clock, std::optional<std::string> server)
    : m_server(std::move(server)),
      m_rmsStream(std::make_shared<Channel<float>>(BufferingPolicy::keepNewest(kLevelBacklog))),
      m_chunkStream(makeChunkStream()),
      m_engine(std::make_unique<CaptureSessionEngine>(m_rmsStream, m_chunkStream, m_server, clock))
{
    m_engine->setOnFirstBuffer([this] { markFirstBufferReceived(); });
    // A waiter for the first audio of a recording that died would wait for ever.
    m_engine->setOnFailure([this] { resolvePendingFirstBuffer(); });
}

std::shared_ptr<Channel<std::string>> AudioRecorder::pcm16ChunkStream() const
{
    MutexLock lock(m_chunkStreamMutex);
    return m_chunkStream;
}

AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::start()
{
    MutexLock lock(m_mutex);
    if (m_isRecording && !m_engine->failed()) {
        return;
    }
    m_isRecording = false;
    {
        MutexLock firstBufferLock(m_firstBufferMutex);
        m_hasReceivedFirstBuffer = false;
    }
    resolvePendingFirstBuffer();
    {
        MutexLock streamLock(m_chunkStreamMutex);
        if (m_chunkStream->isClosed()) {
            // A failed recording closed it with its error; this recording gets a fresh one.
            m_chunkStream = makeChunkStream();
            m_engine->setChunkStream(m_chunkStream);
        } else {
            // Chunks an earlier recording left unread must not reach this recording's reader.
            m_chunkStream->clear();
        }
    }
    try {
        m_engine->start();
    } catch (const AudioError &error) {
        m_lastStartError = error.description();
        throw;
    }
    m_lastStartError.reset();
    m_isRecording = true;
}

void AudioRecorder::waitForFirstBuffer(std::stop_token stop)
{
    MutexLock lock(m_firstBufferMutex);
    // A recording that failed before this call started waiting has already bumped the
    // generation; without this check the waiter would wait for a buffer that never comes.
    if (m_hasReceivedFirstBuffer || m_engine->failed()) {
        return;
    }
    const std::uint64_t generation = m_firstBufferGeneration;
    m_firstBufferChanged.wait(lock, stop, [&]() SAYVELO_REQUIRES(m_firstBufferMutex) {
        return m_firstBufferGeneration != generation;
    });
}

void AudioRecorder::markFirstBufferReceived()
{
    {
        MutexLock lock(m_firstBufferMutex);
        if (m_hasReceivedFirstBuffer) {
            return;
        }
        m_hasReceivedFirstBuffer = true;
        ++m_firstBufferGeneration;
    }
    m_firstBufferChanged.notify_all();
}

void AudioRecorder::resolvePendingFirstBuffer()
{
    {
        MutexLock lock(m_firstBufferMutex);
        ++m_firstBufferGeneration;
    }
    m_firstBufferChanged.notify_all();
}

PCMBuffer AudioRecorder::stop()
{
    MutexLock lock(m_mutex);
    if (!m_isRecording) {
        return PCMBuffer();
    }
    m_isRecording = false;
    resolvePendingFirstBuffer();
    return m_engine->stop();
}

void AudioRecorder::cancel()
{
    try {
        (void)stop();
    } catch (const AudioError &) {
        // Discarded like the recording itself.
    }
}

MicDiagnostics AudioRecorder::diagnostics()
{
    std::optional<std::string> lastStartError;
    {
        MutexLock lock(m_mutex);
        lastStartError = m_lastStartError;
    }
    const auto engine = m_engine->snapshot();
    // Asked without the lock: the server may take its time to answer.
    const bool usable = AudioDevices::defaultInputDevice(m_server).has_value();
    return MicDiagnostics{usable ? MicDiagnostics::Authorization::Authorized
                                 : MicDiagnostics::Authorization::Denied,
                          engine.lastInputSampleRate,
                          engine.lastInputChannelCount,
                          engine.tapBufferCount,
                          engine.lastRMS,
                          lastStartError};
}

bool AudioRecorder::recording() const
{
    MutexLock lock(m_mutex);
    return m_isRecording && !m_engine->failed();
}

} // namespace sayvelo
