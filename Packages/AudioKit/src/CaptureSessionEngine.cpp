// Recording the default PulseAudio source, metering it and cutting it into chunks.
#include "CaptureSessionEngine.hpp"

#include "AudioKit/AudioError.hpp"
#include "AudioKit/VoiceActivity.hpp"
#include "PCM16.hpp"
#include "PulseAudioConnection.hpp"

#include <Core/Uuid.hpp>

#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <utility>

namespace sayvelo {
namespace {

// Small fragments: the remapped sources of a null sink otherwise hold back about two seconds
// before the first delivery. 2,048 bytes are 512 float samples (32 ms).
constexpr std::uint32_t kFragmentBytes = 2048;
// Stands in the log for the name, uid and transport when there is no default microphone.
constexpr const char *kNone = "\u2014";

// The common-format code the log reports: 1 float32, 2 float64, 3 int16, 4 int32, 0 other.
unsigned long commonFormatCode(int format)
{
    // Both byte orders of a format share one code. No case gives 2, as PulseAudio has no 64-bit
    // float sample format; others, such as 8-bit or 24-bit samples, give 0.
    switch (format) {
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
        return 1;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        return 3;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
        return 4;
    default:
        return 0;
    }
}

// Seconds between two moments as the log trail reports them: -1 when either is missing.
double loggedSeconds(std::optional<Clock::TimePoint> from, std::optional<Clock::TimePoint> to)
{
    // A real span on the monotonic clock is not negative, so -1 cannot be mistaken for one.
    // Moments 12.50 s and 12.75 s give 0.25.
    if (!from || !to) {
        return -1.0;
    }
    return std::chrono::duration<double>(*to - *from).count();
}

// A record stream asking for 16 kHz mono float: the server converts from the device's own
// format. Until it is ready, its state changes only wake `waitUntilReady`. With the server lock
// held.
pa_stream *newRecordStream(PulseAudioConnection &connection)
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
    pa_stream *stream = pa_stream_new(connection.context(), "Dictation", &spec, nullptr);
    if (stream != nullptr) {
        // The lambda captures nothing because PulseAudio takes a plain function pointer; the loop
        // to signal travels as the user data instead.
        pa_stream_set_state_callback(
            stream,
            [](pa_stream *, void *loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
            },
            connection.loop());
    }
    return stream;
}

// With the server lock held.
bool connectRecordStream(pa_stream *stream, const std::string &sourceName)
{
    pa_buffer_attr attributes{};
    // The value -1 leaves a field to the server's default. For a record stream only maxlength and
    // fragsize count; the other three concern playback.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = kFragmentBytes;
    // Success here only means that the request went out. The stream may still fail later, which is
    // why openRecordStream goes on to waitUntilReady.
    return pa_stream_connect_record(stream, sourceName.c_str(), &attributes,
                                    PA_STREAM_ADJUST_LATENCY) >= 0;
}

// With the server lock held: true once the stream records, false when it failed instead.
bool waitUntilReady(const PulseAudioConnection &connection, pa_stream *stream)
{
    connection.waitLocked([stream] {
        const auto state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    return pa_stream_get_state(stream) == PA_STREAM_READY;
}

// Level of a full window as the level stream carries it: clamped to -80...6, silence -80.
float meterValue(float level)
{
    // NaN would pass through the min and max below unchanged, so it is caught first. Ordinary
    // levels are only clamped: 9 becomes 6, -95 becomes -80, and -30 stays.
    if (std::isnan(level) || level == std::numeric_limits<float>::infinity()) {
        return 0.0F;
    }
    if (level == -std::numeric_limits<float>::infinity()) {
        return -80.0F;
    }
    return std::max(std::min(level, 6.0F), -80.0F);
}

} // namespace

// What one open recording holds on the server. The stream is a raw pointer that this struct does
// not release by itself, so once a stream exists the session has to go through teardown.
struct CaptureSessionEngine::Session {
    std::unique_ptr<PulseAudioConnection> connection;
    pa_stream *stream = nullptr;
};

// Only stores its collaborators; the server is first contacted in start. Both channels are shared
// with the AudioRecorder, which hands them to readers while this engine sends into them from the
// capture callbacks.
CaptureSessionEngine::CaptureSessionEngine(std::shared_ptr<Channel<float>> rmsContinuation,
                                           std::shared_ptr<Channel<std::string>> chunkContinuation,
                                           std::optional<std::string> server, const Clock &clock)
    : m_log(Log::make("AudioKit")), m_server(std::move(server)), m_clock(clock),
      m_rmsContinuation(std::move(rmsContinuation)),
      m_chunkContinuation(std::move(chunkContinuation))
{
}

// Stored without a lock and read by the capture callbacks, so it has to be set before the first
// start, as AudioRecorder's constructor does.
void CaptureSessionEngine::setOnFailure(std::function<void()> callback)
{
    m_onFailure = std::move(callback);
}

// Senders copy the pointer under m_mutex before they use it, so a channel replaced here stays
// alive until a send already under way has finished.
void CaptureSessionEngine::setChunkStream(std::shared_ptr<Channel<std::string>> chunks)
{
    MutexLock lock(m_mutex);
    m_chunkContinuation = std::move(chunks);
}

// Stays true after a stream failure until stop takes the failure out or the next beginRecording
// clears it.
bool CaptureSessionEngine::failed() const
{
    MutexLock lock(m_mutex);
    return m_failure.has_value();
}

CaptureSessionEngine::~CaptureSessionEngine()
{
    // The session is moved out under m_mutex but torn down after its release. Teardown needs the
    // server lock, and a capture callback may hold that lock while it waits for m_mutex; holding
    // both here could deadlock.
    std::unique_ptr<Session> session;
    {
        MutexLock lock(m_mutex);
        session = std::move(m_session);
    }
    teardown(std::move(session));
}

void CaptureSessionEngine::setOnFirstBuffer(std::function<void()> callback)
{
    m_onFirstBuffer = std::move(callback);
}

// Closes the stream and then the connection; a null session is fine. The caller must not hold
// m_mutex or the server lock. Callbacks run with the server lock held, so none is running once it
// is taken here, and none follows after they are detached.
void CaptureSessionEngine::teardown(std::unique_ptr<Session> session)
{
    if (!session) {
        return;
    }
    if (session->stream != nullptr) {
        PulseAudioConnection::Lock lock(*session->connection);
        pa_stream_set_read_callback(session->stream, nullptr, nullptr);
        // Detached before the disconnect, because disconnecting moves the stream to its terminated
        // state, which onStreamState would otherwise report as a failed recording.
        pa_stream_set_state_callback(session->stream, nullptr, nullptr);
        pa_stream_disconnect(session->stream);
        pa_stream_unref(session->stream);
        session->stream = nullptr;
    }
    // Comes after the block above, since the lock in it refers to this connection and must be
    // released before the connection goes away.
    session->connection.reset();
}

// Resets the recording state, connects, picks the default microphone, opens the stream and only
// then keeps the session. Any failure throws AudioError with no session stored. Calls must not
// overlap; AudioRecorder ensures that by holding its own mutex.
void CaptureSessionEngine::start()
{
    const std::string id = beginRecording();

    // The server lock is never taken while m_mutex is held: capture callbacks hold the server
    // lock and then take m_mutex.
    std::string connectError;
    auto session = std::make_unique<Session>();
    session->connection = PulseAudioConnection::connect(m_server, connectError);
    std::optional<PulseSourceList> sources;
    if (session->connection) {
        sources = session->connection->sourceList();
    }
    const PulseSource *microphone = sources ? sources->defaultMicrophone() : nullptr;
    // Logged before the checks below, so the devices seen are on record even for a start that
    // fails.
    logInputDevices(id, sources ? &*sources : nullptr, microphone);

    if (!session->connection) {
        m_log->error("recording.error session={} reason=inputInitFailed error={}", id,
                     connectError);
        // No stream exists yet at this throw or the next, so destroying the session with its
        // connection is enough and teardown is not needed.
        throw AudioError::engineStartFailed("PulseAudio: " + connectError);
    }
    if (microphone == nullptr) {
        m_log->error("recording.error session={} reason=noInputDevice", id);
        throw AudioError::noInputDevice();
    }
    // Has to precede the opening of the stream: the first fragment can arrive as soon as the
    // stream runs, and handleCapturedBuffer then reads the source's rate, channels and format.
    useSource(id, *microphone);
    // On failure the session may already hold a half-opened stream, so it needs teardown. The
    // server lock taken inside has been released by then.
    if (auto failure = openRecordStream(*session, *microphone, id)) {
        teardown(std::move(session));
        throw AudioError::engineStartFailed(*failure);
    }
    {
        MutexLock lock(m_mutex);
        // Fragments may have arrived before this point. That does no harm, as the capture
        // callbacks never use m_session; it is kept for teardown alone.
        m_session = std::move(session);
    }
    m_log->info("recording.engineStarted session={} \u2014 waiting for first sample buffer", id);
}

std::string CaptureSessionEngine::beginRecording()
{
    // A session left behind (a stop never came) must not keep feeding this recording.
    std::unique_ptr<Session> leftover;
    std::string id;
    {
        MutexLock lock(m_mutex);
        leftover = std::move(m_session);
        m_buffer = PCMBuffer();
        m_rmsAccumulator.clear();
        m_rmsAccumulator.reserve(kRmsWindow);
        m_chunkBytes.clear();
        m_chunkBytes.reserve(kBytesPerChunk);
        // The first eight characters of a random UUID tie together the log lines of one recording.
        m_sessionID = Uuid::random().uppercaseString().substr(0, 8);
        m_sessionStartedAt = m_clock.monotonicNow();
        m_tapBufferCount = 0;
        // Lies below the -80 floor of meterValue, so it marks that no full window has been
        // measured yet, and the first measured level always replaces the peak.
        m_lastRMS = -160.0F;
        m_peakRMS = -160.0F;
        m_firstTapAt.reset();
        m_lastTapAt.reset();
        m_haveSourceFormat = false;
        m_lastInputSampleRate.reset();
        m_lastInputChannelCount.reset();
        m_failure.reset();
        id = m_sessionID;
    }
    // Runs after m_mutex is released, because teardown takes the server lock.
    teardown(std::move(leftover));
    return id;
}

// Accepts null for both pointers: without a source list the count is 0, and without a microphone
// the placeholder texts are logged.
void CaptureSessionEngine::logInputDevices(const std::string &id, const PulseSourceList *sources,
                                           const PulseSource *microphone) const
{
    // 3 authorised, 2 denied: the microphone is usable when the server answers with a real
    // input source.
    m_log->info("recording.start session={} tcc.audio={}", id, microphone != nullptr ? 3 : 2);
    m_log->info("recording.halDefaultInput session={} hasDefault={} name={} uid={} transport={}",
                id, microphone != nullptr, microphone ? microphone->description : kNone,
                microphone ? microphone->name : kNone, microphone ? microphone->bus : kNone);
    std::vector<std::string> names;
    if (sources != nullptr) {
        for (const auto &source : sources->microphones()) {
            names.push_back(source.description);
        }
    }
    m_log->info("recording.halAllInputs session={} count={} names={}", id, names.size(),
                fmt::join(names, ", "));
}

void CaptureSessionEngine::useSource(const std::string &id, const PulseSource &microphone)
{
    m_log->info("recording.captureDevice session={} name={} uid={}", id, microphone.description,
                microphone.name);
    MutexLock lock(m_mutex);
    m_sourceRate = microphone.sampleRate;
    m_sourceChannels = microphone.channels;
    m_sourceSampleFormat = microphone.sampleFormat;
}

// Returns the reason when the stream could not be opened, or nothing on success. It never cleans
// up: a stream it created stays in the session for the caller to tear down. The server lock is
// held throughout, apart from the waiting inside waitUntilReady.
std::optional<std::string> CaptureSessionEngine::openRecordStream(Session &session,
                                                                  const PulseSource &microphone,
                                                                  const std::string &id)
{
    PulseAudioConnection &connection = *session.connection;
    PulseAudioConnection::Lock lock(connection);
    session.stream = newRecordStream(connection);
    if (session.stream == nullptr) {
        m_log->error("recording.error session={} reason=canAddInputFalse", id);
        return "record stream not created: " + connection.lastError();
    }
    // Set before connecting, so that the first fragment already finds its reader.
    pa_stream_set_read_callback(session.stream, &CaptureSessionEngine::onReadable, this);
    if (!connectRecordStream(session.stream, microphone.name)) {
        m_log->error("recording.error session={} reason=canAddOutputFalse", id);
        return "record stream not connected: " + connection.lastError();
    }
    if (!waitUntilReady(connection, session.stream)) {
        m_log->error("recording.error session={} reason=sessionNotRunning", id);
        return "record stream did not come up: " + connection.lastError();
    }
    // From now on a failed stream (a dead server fails every stream of its context) ends the
    // recording instead of leaving it silently cut short.
    pa_stream_set_state_callback(session.stream, &CaptureSessionEngine::onStreamState, this);
    return std::nullopt;
}

// Called on PulseAudio's loop thread with the server lock held. It empties the stream's queue one
// fragment at a time, copying each into a vector that is reused between rounds.
void CaptureSessionEngine::onReadable(pa_stream *stream, std::size_t, void *userdata)
{
    auto *engine = static_cast<CaptureSessionEngine *>(userdata);
    std::vector<float> samples;
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means that the queue is empty, and PulseAudio wants no drop then. A null
        // pointer with a non-zero size is a hole instead, which must be dropped like data or the
        // loop would meet it again.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        if (data == nullptr) {
            // A hole: the server lost data here; nothing to record.
            std::string id;
            {
                MutexLock lock(engine->m_mutex);
                id = engine->m_sessionID;
            }
            engine->m_log->error("recording.sampleBufferParseFailed session={} \u2014 could not "
                                 "read a fragment of the record stream",
                                 id);
        } else {
            // The fragment may not be float-aligned; copy it out before the stream drops it.
            samples.resize(bytes / sizeof(float));
            std::memcpy(samples.data(), data, samples.size() * sizeof(float));
        }
        // Ends the validity of data, so from here on the pointer is only compared with null and
        // the samples come from the copy.
        pa_stream_drop(stream);
        if (data != nullptr) {
            engine->handleCapturedBuffer(samples);
        }
    }
}

void CaptureSessionEngine::onStreamState(pa_stream *stream, void *userdata)
{
    // Replaces the wake-up callback once the stream is ready, and so sees only what happens during
    // a recording. An ending that teardown causes does not arrive here, because it detaches this
    // callback first.
    const auto state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) {
        return;
    }
    const int error = pa_context_errno(pa_stream_get_context(stream));
    static_cast<CaptureSessionEngine *>(userdata)->handleStreamFailure(
        error != 0 ? pa_strerror(error) : "the record stream ended");
}

void CaptureSessionEngine::handleStreamFailure(const std::string &reason)
{
    std::shared_ptr<Channel<std::string>> chunks;
    std::string id;
    {
        MutexLock lock(m_mutex);
        // The first failure wins: a later one neither replaces the reason nor closes the channel
        // again.
        if (m_failure) {
            return;
        }
        m_failure = reason;
        chunks = m_chunkContinuation;
        id = m_sessionID;
    }
    m_log->error("recording.error session={} reason=streamFailed error={}", id, reason);
    // The reader of a live dictation learns it at once, after the chunks recorded before.
    chunks->close(std::make_exception_ptr(AudioError::recordingFailed(reason)));
    // Called without m_mutex, as the callback takes AudioRecorder's first-buffer mutex while
    // waitForFirstBuffer holds that mutex and calls failed(), which takes m_mutex. Since m_failure
    // is set before this call, a waiter either sees the failure or is woken.
    if (m_onFailure) {
        m_onFailure();
    }
}

// Takes one fragment in two locked steps: first the counters and times, then the samples. Logging,
// the first-buffer callback and the sends happen between or after them, unlocked. Fragments come
// one after another from the loop thread, so their order is kept.
void CaptureSessionEngine::handleCapturedBuffer(std::span<const float> samples)
{
    const auto now = m_clock.monotonicNow();
    const auto frames = static_cast<unsigned>(samples.size());
    int n = 0;
    bool first = false;
    double afterStart = -1.0;
    std::uint32_t sourceRate = 0;
    std::uint32_t sourceChannels = 0;
    int sourceFormat = 0;
    std::string id;
    {
        MutexLock lock(m_mutex);
        n = ++m_tapBufferCount;
        if (!m_haveSourceFormat) {
            // Set by the first fragment of a recording only; beginRecording and stop both clear
            // the flag. The device's own rate and channels are reported, not the 16 kHz mono that
            // arrives here.
            first = true;
            m_haveSourceFormat = true;
            m_lastInputSampleRate = m_sourceRate;
            m_lastInputChannelCount = static_cast<int>(m_sourceChannels);
            afterStart = loggedSeconds(m_sessionStartedAt, now);
            m_firstTapAt = now;
            sourceRate = m_sourceRate;
            sourceChannels = m_sourceChannels;
            sourceFormat = m_sourceSampleFormat;
        }
        m_lastTapAt = now;
        id = m_sessionID;
    }
    if (first) {
        // The server converts to 16 kHz mono, so a converter always exists.
        m_log->info("recording.firstBuffer session={} afterStart={:.2f}s frames={} "
                    "srcSampleRate={:f} srcChannels={} srcCommonFormat={} converterOK={}",
                    id, afterStart, frames, static_cast<double>(sourceRate), sourceChannels,
                    commonFormatCode(sourceFormat), true);
        if (m_onFirstBuffer) {
            m_onFirstBuffer();
        }
    }
    if (n % kTapLogEveryN == 0) {
        m_log->debug("recording.buffer session={} n={} frames={}", id, n, frames);
    }
    // A fragment shorter than one float yields no samples. It still counts as a received buffer
    // but adds nothing to the recording.
    if (frames == 0) {
        m_log->error("recording.emptyBuffer session={} n={} \u2014 tap fired with zero frames", id,
                     n);
        return;
    }
    std::vector<float> levels;
    std::vector<std::string> chunks;
    std::shared_ptr<Channel<std::string>> chunkStream;
    {
        // The recording, the level window and the pending chunk advance together under one lock,
        // so they always cover the same samples.
        MutexLock lock(m_mutex);
        m_buffer.append(samples);
        accumulateRMS(samples, levels);
        accumulatePCM16(samples, chunks);
        chunkStream = m_chunkContinuation;
    }
    // Delivered outside the lock; channels never block the sender.
    for (float level : levels) {
        m_rmsContinuation->send(level);
    }
    for (auto &chunk : chunks) {
        chunkStream->send(std::move(chunk));
    }
}

// Cuts the samples into back-to-back windows, whatever the fragment sizes, and adds one level for
// each full window; m_mutex must be held. With 300 samples waiting and 512 arriving in a 512
// window, 212 complete it and 300 wait for the next call.
void CaptureSessionEngine::accumulateRMS(std::span<const float> samples, std::vector<float> &levels)
{
    while (!samples.empty()) {
        const std::size_t take = std::min(kRmsWindow - m_rmsAccumulator.size(), samples.size());
        m_rmsAccumulator.insert(m_rmsAccumulator.end(), samples.begin(),
                                samples.begin() + static_cast<std::ptrdiff_t>(take));
        samples = samples.subspan(take);
        if (m_rmsAccumulator.size() == kRmsWindow) {
            const float value =
                meterValue(VoiceActivity::decibels(VoiceActivity::rms(m_rmsAccumulator)));
            m_rmsAccumulator.clear();
            m_lastRMS = value;
            m_peakRMS = std::max(m_peakRMS, value);
            levels.push_back(value);
        }
    }
}

// Appends each sample as 16-bit PCM and moves out every full chunk; m_mutex must be held. With
// 3,200-byte chunks of 1,600 samples, three fragments of 512 samples leave 3,072 bytes, and the
// fourth completes the chunk with 64 samples and starts the next with 448.
void CaptureSessionEngine::accumulatePCM16(std::span<const float> samples,
                                           std::vector<std::string> &chunks)
{
    m_chunkBytes.reserve(m_chunkBytes.size() + 2 * samples.size());
    for (float x : samples) {
        appendPCM16(m_chunkBytes, x);
        if (m_chunkBytes.size() == kBytesPerChunk) {
            chunks.push_back(std::move(m_chunkBytes));
            // A moved-from string has unspecified content, so it is cleared explicitly; its
            // storage went with the chunk, hence the new reserve.
            m_chunkBytes.clear();
            m_chunkBytes.reserve(kBytesPerChunk);
        }
    }
}

// Ends the stream, takes the recording out, sends the last partial chunk and returns the samples,
// or throws if the stream failed meanwhile. Without a session the teardown does nothing.
PCMBuffer CaptureSessionEngine::stop()
{
    // Close the stream first, so no fragment lands after the recording was handed out.
    std::unique_ptr<Session> session;
    {
        MutexLock lock(m_mutex);
        session = std::move(m_session);
    }
    teardown(std::move(session));

    PCMBuffer result;
    std::string lastChunk;
    int buffers = 0;
    float peak = 0;
    double wallDuration = 0;
    double firstTapAfter = -1;
    double lastTapAfter = -1;
    std::string id;
    std::optional<std::string> failure;
    std::shared_ptr<Channel<std::string>> chunkStream;
    {
        MutexLock lock(m_mutex);
        // Taking the failure out reports it once; failed() is false afterwards.
        failure = std::exchange(m_failure, std::nullopt);
        chunkStream = m_chunkContinuation;
        result = std::move(m_buffer);
        m_buffer = PCMBuffer();
        lastChunk = std::move(m_chunkBytes);
        m_chunkBytes.clear();
        m_haveSourceFormat = false;
        buffers = m_tapBufferCount;
        peak = m_peakRMS;
        id = m_sessionID;
        const auto now = m_clock.monotonicNow();
        // Measured after the teardown, so it includes the time the closing took. It is 0 rather
        // than -1 when nothing was ever started.
        wallDuration = m_sessionStartedAt ? loggedSeconds(m_sessionStartedAt, now) : 0.0;
        firstTapAfter = loggedSeconds(m_sessionStartedAt, m_firstTapAt);
        lastTapAfter = loggedSeconds(m_sessionStartedAt, m_lastTapAt);
    }
    // Sends what did not fill a chunk: 4,000 samples are 8,000 bytes, so 1,600 are left after two
    // chunks of 3,200. After a failure the channel is already closed, and the rest is discarded.
    if (!lastChunk.empty() && !failure) {
        chunkStream->send(std::move(lastChunk));
    }
    m_log->info("recording.stop session={} samples={} duration={:.2f}s wallDuration={:.2f}s "
                "tapBuffers={} peakRMS={:.1f} firstTapAfter={:.2f}s lastTapAfter={:.2f}s",
                id, result.sampleCount(), result.duration(), wallDuration, buffers, peak,
                firstTapAfter, lastTapAfter);
    // Thrown only after the state is emptied and the summary logged, so the engine is ready for
    // another start. The samples recorded so far are discarded.
    if (failure) {
        throw AudioError::recordingFailed(*failure);
    }
    // A silent or very quiet recording is only logged; the caller still gets its samples, or an
    // empty buffer.
    if (buffers == 0) {
        m_log->error("recording.silent session={} \u2014 session started but mic delivered zero "
                     "sample buffers; check default input device + PulseAudio source + "
                     "Bluetooth HFP availability",
                     id);
    } else if (peak < -50.0F) {
        m_log->error("recording.lowSignal session={} peakRMS={:.1f} \u2014 mic delivering audio "
                     "but very quiet; check level / muted",
                     id, peak);
    }
    return result;
}

// Copies the four values under one lock, so they belong together. Stop leaves them in place, so
// they describe the latest recording until the next start.
CaptureSessionEngine::Snapshot CaptureSessionEngine::snapshot() const
{
    MutexLock lock(m_mutex);
    return Snapshot{m_tapBufferCount, m_lastRMS, m_lastInputSampleRate, m_lastInputChannelCount};
}

} // namespace sayvelo
