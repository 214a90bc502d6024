// The dictation state machine and its batch and streaming paths.
#include "Dictation/DictationCoordinator.hpp"

#include "Cloud/BackendSelector.hpp"
#include "Dictation/DictationCredits.hpp"
#include "Dictation/DictationEngineFactory.hpp"
#include "Dictation/DictationErrorText.hpp"
#include "Dictation/DictationOverlay.hpp"
#include "Dictation/DictationPaster.hpp"
#include "Dictation/DictationRecorder.hpp"

#include <AudioKit/AudioError.hpp>
#include <AudioKit/VoiceActivity.hpp>
#include <HotkeyKit/HotkeyError.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>
#include <HotkeyKit/HotkeySpec.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TranscriptionKit/DictionaryPrompt.hpp>
#include <TranscriptionKit/StreamingTranscriber.hpp>
#include <TranscriptionKit/StreamingUpdate.hpp>
#include <TranscriptionKit/TranscriptionBackend.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <Core/Clock.hpp>
#include <Core/Mutex.hpp>
#include <Core/TaskAwaiters.hpp>
#include <Core/UnicodeText.hpp>
#include <Core/Uuid.hpp>

#include <atomic>
#include <chrono>
#include <exception>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

constexpr float kSilenceThresholdDB = -40.0F;
constexpr int kTrimFrameSize = 320;
constexpr std::size_t kShortestSampleCount = 1920; // 0.12 s at 16 kHz
constexpr auto kCaptureWarmUp = 150ms;
// A recorder that starts but never delivers audio must not hold every later hotkey event.
constexpr auto kFirstBufferLimit = 5s;
constexpr auto kCleanUpTimeLimit = 6s;
constexpr int kCompletedHideDelayMs = 600;

std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += parts[i];
    }
    return text;
}

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

/// When each step of a batch finish happened, on the coordinator's clock.
struct FinishTimeline {
    Clock::TimePoint event;
    Clock::TimePoint finishing;
    Clock::TimePoint stopped;
    Clock::TimePoint trimmed;
    Clock::TimePoint sending;
    Clock::TimePoint received;
    Clock::TimePoint resumed;
    Clock::TimePoint pasting;

    /// For the debug log: the event on the monotonic clock in nanoseconds, then every later
    /// step in microseconds after it, so a tool can line them up with its own clock.
    std::string described() const
    {
        const auto after = [this](Clock::TimePoint step) {
            return std::chrono::duration_cast<std::chrono::microseconds>(step - event).count();
        };
        return fmt::format(
            "at={}ns finishing=+{}us stopped=+{}us trimmed=+{}us sending=+{}us received=+{}us "
            "resumed=+{}us pasting=+{}us",
            std::chrono::duration_cast<std::chrono::nanoseconds>(event.time_since_epoch()).count(),
            after(finishing), after(stopped), after(trimmed), after(sending), after(received),
            after(resumed), after(pasting));
    }
};

/// What the pool did of a batch finish, up to the engine's answer.
struct BatchRun {
    enum class Ending { Cancelled, Dropped, NoBackend, Transcribed, Failed };

    Ending ending = Ending::Cancelled;
    /// The recorder's failure to stop: the sound stream died while recording.
    std::exception_ptr stopFailure;
    double duration = 0;
    std::optional<TranscriptionEngineChoice> choice;
    std::shared_ptr<TranscriptionBackend> engine;
    Clock::TimePoint started;
    TranscriptionResult result;
    std::exception_ptr failure;
    /// "reasoning.postProcessingEnabled", read as the answer came.
    bool cleanUp = false;
    FinishTimeline timeline;
};

} // namespace

/// The batch engine resolved and its connection opened while the user speaks. Shared by the
/// coordinator and the pool job that settles it; any thread, serialises internally.
struct BatchEnginePreparation {
    /// Requested once the preparation is no longer wanted; a connect under way gives up.
    std::stop_source stop;
    Mutex mutex;
    /// Whether `choice` holds what the settings chose.
    bool chosen SAYVELO_GUARDED_BY(mutex) = false;
    /// The settings store's write count taken before the choice was read.
    std::uint64_t settingsWrites SAYVELO_GUARDED_BY(mutex) = 0;
    std::optional<TranscriptionEngineChoice> choice SAYVELO_GUARDED_BY(mutex);
    /// Whether `prepared` holds what the chosen engine opened (nothing, for some engines).
    bool settled SAYVELO_GUARDED_BY(mutex) = false;
    std::unique_ptr<PreparedTranscription> prepared SAYVELO_GUARDED_BY(mutex);

    /// On the pool: the engine the settings choose now, and what it opens ahead.
    void settle(const SettingsStore &settings, const BackendSelector &backends,
                DictationEngineFactory &engines)
    {
        const std::stop_token token = stop.get_token();
        const auto writes = settings.writeCount();
        std::optional<TranscriptionEngineChoice> resolved;
        std::unique_ptr<PreparedTranscription> opened;
        try {
            resolved = backends.resolveBackend();
            {
                MutexLock lock(mutex);
                if (token.stop_requested()) {
                    return;
                }
                chosen = true;
                settingsWrites = writes;
                choice = resolved;
            }
            if (resolved) {
                if (const auto engine = engines.makeTranscriber(*resolved)) {
                    opened = engine->prepare(token);
                }
            }
        } catch (...) {
            // Only a head start: the finish builds its engine anyway.
            return;
        }
        MutexLock lock(mutex);
        if (!token.stop_requested()) {
            settled = true;
            prepared = std::move(opened);
        }
    }

    /// What was opened for exactly `wanted` (a choice made anew), or nothing; nothing else stays
    /// open either way, and a preparation still under way gives up.
    std::unique_ptr<PreparedTranscription>
    take(const std::optional<TranscriptionEngineChoice> &wanted)
    {
        stop.request_stop();
        std::unique_ptr<PreparedTranscription> opened;
        MutexLock lock(mutex);
        opened = std::move(prepared);
        return settled && wanted && choice == wanted ? std::move(opened) : nullptr;
    }

    void discard() { (void)take(std::nullopt); }

    /// Whether the choice made while the user spoke still stands: no setting has been written
    /// since it was read (`writes` is the store's count now).
    bool isCurrent(std::uint64_t writes)
    {
        MutexLock lock(mutex);
        return chosen && settingsWrites == writes;
    }

    /// That choice while it stands, so the finish need not read the settings and the keyring
    /// again.
    std::optional<std::optional<TranscriptionEngineChoice>> currentChoice(std::uint64_t writes)
    {
        MutexLock lock(mutex);
        if (!chosen || settingsWrites != writes) {
            return std::nullopt;
        }
        return choice;
    }
};

/// The batch engine resolved on the pool from the moment a finishing hotkey event arrives, so
/// the keyring is read while that event waits for the main thread and the recorder stops. The
/// finish that takes it runs the resolution itself when no worker has begun it yet, so it never
/// waits for a free worker. Any thread; serialises internally.
class EngineResolutionAhead {
public:
    using Choice = std::optional<TranscriptionEngineChoice>;

    static std::shared_ptr<EngineResolutionAhead> begin(ThreadPool &pool,
                                                        const BackendSelector &backends)
    {
        auto ahead = std::make_shared<EngineResolutionAhead>(backends);
        pool.post([ahead] { ahead->resolveOnce(); });
        return ahead;
    }

    explicit EngineResolutionAhead(const BackendSelector &backends) : m_backends(backends) {}

    /// The choice, once resolved here or on the pool.
    Choice take()
    {
        resolveOnce();
        MutexLock lock(m_mutex);
        m_resolved.wait(lock, [this]() SAYVELO_REQUIRES(m_mutex) { return m_choice.has_value(); });
        return std::move(*m_choice);
    }

private:
    void resolveOnce()
    {
        {
            MutexLock lock(m_mutex);
            if (std::exchange(m_claimed, true)) {
                return;
            }
        }
        // The selection reads settings, which never fail.
        Choice choice = m_backends.resolveBackend();
        {
            MutexLock lock(m_mutex);
            m_choice.emplace(std::move(choice));
        }
        m_resolved.notify_all();
    }

    const BackendSelector &m_backends;
    Mutex m_mutex;
    std::condition_variable_any m_resolved;
    bool m_claimed SAYVELO_GUARDED_BY(m_mutex) = false;
    std::optional<Choice> m_choice SAYVELO_GUARDED_BY(m_mutex);
};

namespace {

/// The part of a batch finish that needs no main thread, from stopping the recorder to the
/// engine's answer: done in one go on the pool, so the upload never waits for the main thread
/// (which draws the panel's frames meanwhile). It keeps the engine chosen while the user spoke
/// unless a setting was written since, reads the other settings where the steps say, and takes
/// what was opened ahead only for the engine chosen now. A cancel stops it at its
/// next step; a transcription under way is not interrupted. Borrows the coordinator's services.
class BatchUpload {
public:
    struct Services {
        DictationRecorder &recorder;
        const BackendSelector &backends;
        DictationEngineFactory &engines;
        SettingsStore &settings;
        Clock &clock;
        Logger log;
    };

    BatchUpload(Services services, std::shared_ptr<BatchEnginePreparation> preparation,
                std::shared_ptr<EngineResolutionAhead> resolution, std::stop_token cancel)
        : m_services(std::move(services)), m_preparation(std::move(preparation)),
          m_resolution(std::move(resolution)), m_cancel(std::move(cancel))
    {
    }
    BatchUpload(BatchUpload &&) = default;
    BatchUpload &operator=(BatchUpload &&) = delete;
    BatchUpload(const BatchUpload &) = delete;
    BatchUpload &operator=(const BatchUpload &) = delete;
    ~BatchUpload()
    {
        if (m_preparation) {
            m_preparation->discard();
        }
    }

    BatchRun run()
    {
        BatchRun run;
        PCMBuffer raw;
        try {
            raw = m_services.recorder.stop();
        } catch (...) {
            run.stopFailure = std::current_exception();
            return run;
        }
        run.timeline.stopped = m_services.clock.monotonicNow();
        if (m_cancel.stop_requested()) {
            return run;
        }

        // A recording with no frame loud enough is sent whole rather than dropped.
        const auto rawCount = raw.sampleCount();
        PCMBuffer trimmed;
        const auto bounds = VoiceActivity::trimBounds(raw, kSilenceThresholdDB, kTrimFrameSize);
        if (!bounds || (bounds->start == 0 && bounds->end == rawCount)) {
            trimmed = std::move(raw);
        } else {
            trimmed = raw.sliced(static_cast<std::int64_t>(bounds->start),
                                 static_cast<std::int64_t>(bounds->end));
        }
        run.duration = trimmed.duration();
        run.timeline.trimmed = m_services.clock.monotonicNow();
        m_services.log->info("pipeline.trim raw={} trimmed={} duration={:.2f}s", rawCount,
                             trimmed.sampleCount(), run.duration);
        if (trimmed.sampleCount() == 0) {
            m_services.log->error("pipeline.empty — no voice activity detected after trim; "
                                  "dropping without transcription");
            run.ending = BatchRun::Ending::Dropped;
            return run;
        }
        if (trimmed.sampleCount() < kShortestSampleCount) {
            m_services.log->info(
                "pipeline.tooShort duration={:.3f}s — dropping without transcription",
                run.duration);
            run.ending = BatchRun::Ending::Dropped;
            return run;
        }

        auto current = m_preparation
                           ? m_preparation->currentChoice(m_services.settings.writeCount())
                           : std::nullopt;
        if (current) {
            run.choice = std::move(*current);
        } else {
            run.choice =
                m_resolution ? m_resolution->take() : m_services.backends.resolveBackend();
        }
        if (m_cancel.stop_requested()) {
            return run;
        }
        auto prepared = m_preparation ? m_preparation->take(run.choice) : nullptr;
        run.engine = run.choice ? m_services.engines.makeTranscriber(*run.choice) : nullptr;
        if (!run.engine) {
            run.ending = BatchRun::Ending::NoBackend;
            return run;
        }
        m_services.log->info("pipeline.backend name={}", run.engine->name());

        const auto dictionary = m_services.settings.get(SettingKeys::customDictionary());
        if (m_cancel.stop_requested()) {
            return run;
        }
        auto options = TranscriptionOptions::defaultOptions();
        if (auto prompt = DictionaryPrompt::build(dictionary); !prompt.empty()) {
            options.prompt = std::move(prompt);
        }

        run.started = m_services.clock.monotonicNow();
        run.timeline.sending = run.started;
        try {
            run.result = run.engine->transcribePrepared(trimmed, options, std::move(prepared));
            run.ending = BatchRun::Ending::Transcribed;
        } catch (...) {
            run.failure = std::current_exception();
            run.ending = BatchRun::Ending::Failed;
        }
        run.timeline.received = m_services.clock.monotonicNow();
        // The clean-up step's first question, asked as the answer comes rather than one more
        // trip through the main thread later.
        if (run.ending == BatchRun::Ending::Transcribed && !m_cancel.stop_requested()) {
            run.cleanUp = m_services.settings.get(SettingKeys::postProcessingEnabled());
        }
        return run;
    }

private:
    Services m_services;
    std::shared_ptr<BatchEnginePreparation> m_preparation;
    std::shared_ptr<EngineResolutionAhead> m_resolution;
    std::stop_token m_cancel;
};

} // namespace

DictationCoordinator::DictationCoordinator(SettingsStore &settings, HotkeyRegistry &hotkeys,
                                           DictationRecorder &recorder, DictationPaster &paster,
                                           TranscriptionsStore &transcriptionsStore,
                                           DictationOverlay &floatingPanel,
                                           const BackendSelector &backends,
                                           DictationEngineFactory &engines, Runtime runtime)
    : m_log(Log::make("DictationCoordinator")), m_settings(settings), m_hotkeys(hotkeys),
      m_recorder(recorder), m_paster(paster), m_transcriptionsStore(transcriptionsStore),
      m_floatingPanel(floatingPanel), m_backends(backends), m_engines(engines),
      m_pool(runtime.pool), m_mainQueue(runtime.mainQueue), m_clock(runtime.clock),
      m_postProcessor(runtime.clock)
{
}

DictationCoordinator::~DictationCoordinator()
{
    discardBatchPreparation();
    retireStreamingTask(m_streamingAudioPumpTask, Stop::Yes);
    retireStreamingTask(m_streamingUpdatesTask, Stop::Yes);
}

// MARK: Observed values

void DictationCoordinator::setSuppressPaste(bool suppress)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_suppressPaste != suppress) {
        m_suppressPaste = suppress;
        notify(Change::SuppressPaste);
    }
}

void DictationCoordinator::setMicDiagnostics(MicDiagnostics diagnostics)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_micDiagnostics != diagnostics) {
        m_micDiagnostics = std::move(diagnostics);
        notify(Change::MicDiagnostics);
    }
}

void DictationCoordinator::addObserver(std::function<void(Change)> observer)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_observers.push_back(std::move(observer));
}

void DictationCoordinator::setState(DictationState state)
{
    if (m_state != state) {
        m_state = std::move(state);
        m_capturingBatch = !m_streamingSession && (m_state.is(DictationState::Kind::WarmingUp) ||
                                                   m_state.is(DictationState::Kind::Recording));
        notify(Change::State);
    }
}

void DictationCoordinator::setLastText(std::string text)
{
    if (m_lastText != text) {
        m_lastText = std::move(text);
        notify(Change::LastText);
    }
}

void DictationCoordinator::notify(Change change)
{
    for (const auto &observer : m_observers) {
        observer(change);
    }
}

// MARK: Start, events and levels

Task<void> DictationCoordinator::start()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The event and level streams admit one reader each, so the loops start once per process.
    if (m_started) {
        co_return;
    }
    m_started = true;
    m_log->info("coordinator.start() begin");
    try {
        co_await runOnPool(m_pool, m_mainQueue, [&hotkeys = m_hotkeys] { hotkeys.start(); });
    } catch (const std::exception &error) {
        m_log->error("hotkey registry start failed: {}", Private{std::string(error.what())});
    }
    co_await applyHotkeyFromSettings();
    m_backendChoice = co_await runOnPool(m_pool, m_mainQueue,
                                         [&backends = m_backends] { return backends.resolveBackend(); });
    m_backend = m_backendChoice ? m_engines.makeTranscriber(*m_backendChoice) : nullptr;
    m_log->info("coordinator.start() — hotkey registry running, backend={}",
                m_backend ? m_backend->name() : "none");
    m_eventsTask = eventLoop();
    m_eventsTask.start();
    m_rmsTask = levelLoop();
    m_rmsTask.start();
}

Task<void> DictationCoordinator::eventLoop()
{
    // The activation mode is read on the reader thread as the event arrives, rather than after
    // a trip to the main thread and a second one back, either of which may wait for a frame of
    // the panel to be drawn; an event that finishes a batch recording also sets the engine's
    // resolution going from there, unless the choice made while the user spoke still stands.
    auto readMode = [&settings = m_settings, &clock = m_clock, &pool = m_pool,
                     &backends = m_backends, &capturing = m_capturingBatch,
                     &preparation = m_preparationForReader](HotkeyEvent event) {
        ArrivedHotkeyEvent arrived{std::move(event), false, {}, nullptr};
        if (arrived.event.id == HotkeyID::dictation()) {
            arrived.tapMode = settings.get(SettingKeys::activationMode()) == "tap";
            const bool finishes = arrived.tapMode == arrived.event.isPressed();
            if (finishes && capturing.load()) {
                const auto prepared = preparation.load();
                if (!prepared || !prepared->isCurrent(settings.writeCount())) {
                    arrived.resolution = EngineResolutionAhead::begin(pool, backends);
                }
            }
        }
        arrived.at = clock.monotonicNow();
        return arrived;
    };
    ChannelReader<HotkeyEvent, ArrivedHotkeyEvent> reader(m_hotkeys.events(), m_mainQueue,
                                                          std::move(readMode));
    while (auto arrived = co_await reader.next()) {
        const HotkeyEvent &event = arrived->event;
        m_log->info("hotkey event {}({})", event.isPressed() ? "pressed" : "released",
                    event.id.rawValue());
        // A failure the steps did not turn into a state must not end the loop for good.
        try {
            co_await handle(std::move(*arrived));
        } catch (...) {
            m_log->error("hotkey event failed: {}",
                         Private{describeError(std::current_exception()).text});
        }
    }
}

Task<void> DictationCoordinator::levelLoop()
{
    ChannelReader<float> reader(m_recorder.rmsStream(), m_mainQueue);
    while (auto level = co_await reader.next()) {
        handleRMS(*level);
    }
}

void DictationCoordinator::handleRMS(float level)
{
    if (m_rmsHistory.size() >= kRmsHistoryLimit) {
        m_rmsHistory.erase(m_rmsHistory.begin());
    }
    m_rmsHistory.push_back(level);
    notify(Change::RmsHistory);
}

Task<void> DictationCoordinator::handle(ArrivedHotkeyEvent arrived)
{
    if (arrived.event.id != HotkeyID::dictation()) {
        co_return;
    }
    m_eventAt = arrived.at;
    m_engineResolution.reset();
    const bool tapMode = arrived.tapMode;
    const bool pressed = arrived.event.isPressed();
    // The press that starts in push mode and the press that finishes in tap mode; releases
    // act only in push mode.
    const bool finishes = tapMode ? pressed : !pressed;

    using Kind = DictationState::Kind;
    switch (m_state.kind()) {
    case Kind::Idle:
    case Kind::Error:
        // A streaming session outlives an error update; the finishing event still ends it, so
        // the microphone and the upload never keep running behind an error.
        if (m_state.is(Kind::Error) && m_streamingSession && finishes) {
            co_await finish();
        } else if (pressed) {
            clearErrorIfNeeded();
            co_await begin();
        }
        break;
    case Kind::WarmingUp:
    case Kind::Recording:
    case Kind::Streaming:
        if (finishes) {
            m_engineResolution = std::move(arrived.resolution);
            co_await finish();
        }
        break;
    case Kind::Transcribing:
        if (pressed) {
            co_await cancelActive();
        }
        break;
    case Kind::Pasting:
        break;
    }
}

Task<void> DictationCoordinator::toggleFromMenuBar()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Run as a detached task by the menu, so nothing may escape it.
    try {
        co_await toggle();
    } catch (...) {
        m_log->error("menu toggle failed: {}",
                     Private{describeError(std::current_exception()).text});
    }
}

Task<void> DictationCoordinator::toggle()
{
    m_eventAt = m_clock.monotonicNow();
    m_engineResolution.reset();
    using Kind = DictationState::Kind;
    switch (m_state.kind()) {
    case Kind::Idle:
    case Kind::Error:
        if (m_state.is(Kind::Error) && m_streamingSession) {
            co_await finish();
        } else {
            co_await begin();
        }
        break;
    case Kind::WarmingUp:
    case Kind::Recording:
    case Kind::Streaming:
        co_await finish();
        break;
    case Kind::Transcribing:
    case Kind::Pasting:
        co_await cancelActive();
        break;
    }
}

Task<void> DictationCoordinator::finish()
{
    auto finishing = m_streamingSession ? finishStreaming() : finishBatch();
    co_await failOnEscape(std::move(finishing), m_dictationGeneration);
}

Task<void> DictationCoordinator::failOnEscape(Task<void> step, std::uint64_t generation)
{
    std::exception_ptr escaped;
    try {
        co_await std::move(step);
    } catch (...) {
        escaped = std::current_exception();
    }
    if (escaped) {
        co_await failDictation(escaped, generation);
    }
}

Task<void> DictationCoordinator::cancelActive()
{
    m_log->info("cancel requested");
    m_batchFinishStop.request_stop();
    discardBatchPreparation();
    retireStreamingTask(m_streamingAudioPumpTask, Stop::Yes);
    retireStreamingTask(m_streamingUpdatesTask, Stop::Yes);
    if (auto session = std::exchange(m_streamingSession, nullptr)) {
        co_await cancelSession(std::move(session));
    }
    ++m_streamingEpoch;
    ++m_dictationGeneration;
    co_await cancelRecorder();
    m_streamingFinalParts.clear();
    setState(DictationState::idle());
    hideOverlay(0);
}

void DictationCoordinator::clearErrorIfNeeded()
{
    if (m_state.is(DictationState::Kind::Error)) {
        setState(DictationState::idle());
        hideOverlay(0);
    }
}

// MARK: Hotkey registration

Task<void> DictationCoordinator::applyHotkeyFromSettings()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    auto raw = co_await runOnPool(m_pool, m_mainQueue, [&settings = m_settings] {
        return settings.get(SettingKeys::dictationHotkey());
    });
    try {
        co_await applyHotkey(std::move(raw));
    } catch (const std::exception &error) {
        m_log->error("hotkey registration failed: {}", Private{std::string(error.what())});
        setState(DictationState::error("Hotkey setup failed"));
    }
}

Task<void> DictationCoordinator::applyHotkey(std::string raw)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    const auto spec = HotkeySpec::fromSettingsString(raw).value_or(HotkeySpec::defaultDictation());
    // Registering replaces the id's hotkey and puts the old one back when the new one is
    // refused, so the user never loses a working hotkey to a failed change.
    auto registerSpec = [&hotkeys = m_hotkeys, spec] {
        hotkeys.registerHotkey(HotkeyID::dictation(), spec);
    };
    co_await runOnPool(m_pool, m_mainQueue, std::move(registerSpec));
    m_log->info("hotkey registered spec={} raw={}", spec.settingsString(), raw);
    if (m_state.is(DictationState::Kind::Error)) {
        setState(DictationState::idle());
    }
}

// MARK: Beginning and the batch path

Task<void> DictationCoordinator::begin()
{
    // Whatever an earlier dictation still has in flight stands down from here on.
    const auto generation = ++m_dictationGeneration;
    co_await failOnEscape(beginOnTheChosenPath(), generation);
}

Task<void> DictationCoordinator::beginOnTheChosenPath()
{
    const bool streamingEnabled = co_await runOnPool(m_pool, m_mainQueue, [&settings = m_settings] {
        return settings.get(SettingKeys::streamingEnabled());
    });
    const bool credentials = co_await runOnPool(
        m_pool, m_mainQueue,
        [&backends = m_backends] { return backends.streamingCredentialsPresent(); });
    if (streamingEnabled && credentials) {
        co_await beginStreaming();
    } else {
        co_await beginBatch();
    }
}

Task<void> DictationCoordinator::beginBatch()
{
    m_log->info("pipeline.begin path=batch");
    showOverlay();
    setState(DictationState::warmingUp());
    prepareBatchEngine();
    try {
        co_await runOnPool(m_pool, m_mainQueue, [&recorder = m_recorder] { recorder.start(); });
    } catch (...) {
        const auto error = std::current_exception();
        discardBatchPreparation();
        setState(DictationState::error(friendlyErrorText(error)));
        m_log->error("pipeline.startFailed error={}", describeError(error).text);
        co_return;
    }
    const bool ready = co_await awaitCaptureReady();
    if (!m_state.is(DictationState::Kind::WarmingUp)) {
        co_return;
    }
    if (!ready) {
        discardBatchPreparation();
        co_await cancelRecorder();
        const auto error = std::make_exception_ptr(
            AudioError::engineStartFailed("no audio arrived from the microphone"));
        setState(DictationState::error(friendlyErrorText(error)));
        m_log->error("pipeline.startFailed error={}", describeError(error).text);
        co_return;
    }
    setState(DictationState::recording());
    m_log->info("pipeline.recording");
}

void DictationCoordinator::prepareBatchEngine()
{
    discardBatchPreparation();
    auto preparation = std::make_shared<BatchEnginePreparation>();
    m_batchPreparation = preparation;
    m_preparationForReader.store(preparation);
    m_pool.post([preparation, &settings = m_settings, &backends = m_backends,
                 &engines = m_engines] { preparation->settle(settings, backends, engines); });
}

void DictationCoordinator::discardBatchPreparation()
{
    m_preparationForReader.store(nullptr);
    if (const auto preparation = std::exchange(m_batchPreparation, nullptr)) {
        preparation->discard();
    }
}

Task<bool> DictationCoordinator::awaitCaptureReady()
{
    struct Limit {
        std::stop_source stop;
        std::atomic<bool> reached = false;
    };
    const auto limit = std::make_shared<Limit>();
    const auto timer = m_clock.schedule(kFirstBufferLimit, [limit] {
        limit->reached = true;
        limit->stop.request_stop();
    });
    co_await whenBoth(waitForFirstBuffer(limit->stop.get_token()), warmUpDelay());
    m_clock.cancel(timer);
    co_return !limit->reached.load();
}

Task<void> DictationCoordinator::waitForFirstBuffer(std::stop_token stop)
{
    auto waitForBuffer = [&recorder = m_recorder, stop] {
        recorder.waitForFirstBuffer(stop);
    };
    co_await runOnPool(m_pool, m_mainQueue, std::move(waitForBuffer));
}

Task<void> DictationCoordinator::warmUpDelay()
{
    co_await sleepFor(m_clock, m_mainQueue, kCaptureWarmUp);
}

Task<void> DictationCoordinator::finishBatch()
{
    // Every wait below compares this after it: a cancel meanwhile is final for this dictation.
    const auto generation = m_dictationGeneration;
    const auto cancelled = [this, generation] { return m_dictationGeneration != generation; };

    const auto finishing = m_clock.monotonicNow();
    setState(DictationState::transcribing());
    m_log->info("pipeline.transcribing");
    m_batchFinishStop = std::stop_source();
    m_preparationForReader.store(nullptr);
    BatchUpload upload({m_recorder, m_backends, m_engines, m_settings, m_clock, m_log},
                       std::exchange(m_batchPreparation, nullptr),
                       std::exchange(m_engineResolution, nullptr), m_batchFinishStop.get_token());
    auto runUpload = [upload = std::move(upload)]() mutable { return upload.run(); };
    BatchRun run = co_await runOnPool(m_pool, m_mainQueue, std::move(runUpload));
    run.timeline.event = m_eventAt;
    run.timeline.finishing = finishing;
    run.timeline.resumed = m_clock.monotonicNow();
    if (run.choice || run.ending == BatchRun::Ending::NoBackend) {
        m_backendChoice = run.choice;
        m_backend = run.engine;
    }
    if (cancelled()) {
        co_return;
    }
    // The recorder is idle again when its stop failed: the sound stream died while recording.
    if (run.stopFailure) {
        failBatch(run.stopFailure);
        co_return;
    }
    switch (run.ending) {
    case BatchRun::Ending::Cancelled:
        co_return;
    case BatchRun::Ending::Dropped:
        setState(DictationState::idle());
        hideOverlay(0);
        co_return;
    case BatchRun::Ending::NoBackend:
        m_log->error("pipeline.noBackend — no transcription backend resolved");
        setState(DictationState::error("No transcription backend configured"));
        co_return;
    case BatchRun::Ending::Failed:
        failBatch(run.failure);
        co_return;
    case BatchRun::Ending::Transcribed:
        break;
    }
    const auto backend = run.engine;
    const TranscriptionResult &result = run.result;
    m_log->info("pipeline.transcribed chars={} backend={} took={:.2f}s",
                unicode::graphemeCount(result.text), backend->name(),
                secondsBetween(run.started, m_clock.monotonicNow()));

    // Local engines and the user's own provider keys cost no credits.
    if (run.choice->viaProductCloud && onCloudRequestCompleted) {
        onCloudRequestCompleted(dictationCredits(run.duration));
    }

    auto finalText = co_await postProcess(result.text, run.cleanUp);
    if (cancelled()) {
        co_return;
    }
    setLastText(finalText);
    if (onTranscriptionReady) {
        onTranscriptionReady(finalText);
    }

    std::exception_ptr failure;
    const bool pasted = !m_suppressPaste;
    if (m_suppressPaste) {
        m_log->info("paste suppressed (test-drive)");
    } else {
        setState(DictationState::pasting());
        // The clipboard lives on the main thread: written here, the paste on the pool goes
        // straight to the keystroke instead of waiting for a visit here, behind the frame the
        // new state sets off.
        m_paster.stage(finalText);
        auto paste = [&paster = m_paster, &clock = m_clock, finalText] {
            const auto pasting = clock.monotonicNow();
            paster.paste(finalText);
            return pasting;
        };
        try {
            run.timeline.pasting = co_await runOnPool(m_pool, m_mainQueue, std::move(paste));
        } catch (...) {
            failure = std::current_exception();
        }
        if (cancelled()) {
            co_return;
        }
        if (failure) {
            failBatch(failure);
            co_return;
        }
        if (m_log->should_log(spdlog::level::debug)) {
            m_log->debug("pipeline.timing {}", run.timeline.described());
        }
        if (onPasteSucceeded) {
            onPasteSucceeded(finalText);
        }
    }

    std::optional<std::string> originalText;
    if (result.text != finalText) {
        originalText = result.text;
    }
    co_await saveRecord(finalText, std::move(originalText), run.duration, backend->name(),
                        result.language);
    if (cancelled()) {
        co_return;
    }
    m_log->info("pipeline.done chars={} pasted={}", unicode::graphemeCount(finalText), pasted);
    setState(DictationState::idle());
    hideOverlay(kCompletedHideDelayMs);
}

void DictationCoordinator::failBatch(const std::exception_ptr &error)
{
    // The panel stays up with the reason until the next press: nothing was pasted, and a user
    // looking at the cursor would otherwise never learn why.
    setState(DictationState::error(friendlyErrorText(error)));
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError &failure) {
        if (failure.kind() == TranscriptionError::Kind::HttpError) {
            // The provider's body may echo what was dictated: it stays private.
            m_log->error("pipeline.failed status={} body={}", failure.status(),
                         Private{failure.body()});
            return;
        }
    } catch (...) {
    }
    const auto description = describeError(error);
    m_log->error("pipeline.failed error={} type={}", description.text, description.typeName);
}

Task<void> DictationCoordinator::failDictation(std::exception_ptr error, std::uint64_t generation)
{
    const auto description = describeError(error);
    m_log->error("pipeline.failed error={} type={}", description.text, description.typeName);
    if (generation != m_dictationGeneration) {
        co_return;
    }
    // Nothing of the failed dictation may run on behind its error: not the upload, not the
    // microphone, not a late answer of its engine.
    const auto failed = ++m_dictationGeneration;
    ++m_streamingEpoch;
    discardBatchPreparation();
    retireStreamingTask(m_streamingAudioPumpTask, Stop::Yes);
    retireStreamingTask(m_streamingUpdatesTask, Stop::Yes);
    m_streamingFinalParts.clear();
    if (auto session = std::exchange(m_streamingSession, nullptr)) {
        co_await cancelSession(std::move(session));
    }
    co_await cancelRecorder();
    if (failed == m_dictationGeneration) {
        setState(DictationState::error(friendlyErrorText(error)));
    }
}

Task<void> DictationCoordinator::runLoggingFailure(std::function<void()> work, std::string what)
{
    try {
        co_await runOnPool(m_pool, m_mainQueue, std::move(work));
    } catch (...) {
        m_log->error("{} failed: {}", what, Private{describeError(std::current_exception()).text});
    }
}

// Ending things is final whatever the engine or the microphone answer: failures are logged only.
Task<void> DictationCoordinator::cancelSession(std::shared_ptr<StreamingTranscriber> session)
{
    std::function<void()> cancel = [session] { session->cancel(); };
    co_await runLoggingFailure(std::move(cancel), "streaming cancel");
}

Task<void> DictationCoordinator::cancelRecorder()
{
    std::function<void()> cancel = [&recorder = m_recorder] { recorder.cancel(); };
    co_await runLoggingFailure(std::move(cancel), "recorder cancel");
}

Task<void> DictationCoordinator::saveRecord(std::string text,
                                            std::optional<std::string> originalText,
                                            double durationSeconds, std::string backend,
                                            std::optional<std::string> language)
{
    TranscriptionRecord record{Uuid::random().lowercaseString(),
                               m_clock.now(),
                               std::move(text),
                               std::move(originalText),
                               durationSeconds,
                               std::move(backend),
                               std::move(language),
                               std::nullopt};
    try {
        auto save = [&store = m_transcriptionsStore, record] {
            store.save(record);
        };
        co_await runOnPool(m_pool, m_mainQueue, std::move(save));
    } catch (...) {
        // The dictation still ends normally; the log says why it is missing from the history.
        m_log->error("pipeline.saveFailed error={}",
                     Private{describeError(std::current_exception()).text});
    }
}

// MARK: Clean-up

Task<std::string> DictationCoordinator::postProcess(std::string raw, bool enabled)
{
    if (!enabled) {
        co_return raw;
    }
    auto provider = co_await runOnPool(m_pool, m_mainQueue, [&settings = m_settings] {
        return settings.get(SettingKeys::reasoningProvider());
    });
    auto model = co_await runOnPool(m_pool, m_mainQueue, [&settings = m_settings] {
        return settings.get(SettingKeys::reasoningModel());
    });
    auto chooseClient = [&backends = m_backends, provider] {
        return backends.chatClientFor(provider);
    };
    const auto choice = co_await runOnPool(m_pool, m_mainQueue, std::move(chooseClient));
    if (!choice) {
        co_return raw;
    }
    std::shared_ptr<const Reasoner> client = m_engines.makeChatClient(*choice);
    PostProcessor::Input input{raw, std::move(model),
                               std::string(PostProcessor::defaultSystemPrompt),
                               kCleanUpTimeLimit};
    auto cleanUp = [&processor = m_postProcessor, input, client] {
        return processor.process(input, *client);
    };
    const auto outcome = co_await runOnPool(m_pool, m_mainQueue, std::move(cleanUp));
    switch (outcome.kind()) {
    case PostProcessor::Outcome::Kind::Processed:
        co_return outcome.text();
    case PostProcessor::Outcome::Kind::Failed:
        m_log->error("post-processing failed: {}", Private{outcome.text()});
        co_return raw;
    case PostProcessor::Outcome::Kind::Unchanged:
        co_return raw;
    }
    SAYVELO_UNREACHABLE("unknown clean-up outcome");
}

// MARK: Streaming path

Task<void> DictationCoordinator::beginStreaming()
{
    const auto choice = co_await runOnPool(
        m_pool, m_mainQueue, [&backends = m_backends] { return backends.resolveStreamingBackend(); });
    if (!choice) {
        setState(DictationState::error("No streaming backend configured"));
        co_return;
    }
    const auto session = m_engines.makeStreamingTranscriber(*choice);
    m_streamingSession = session;
    const auto epoch = ++m_streamingEpoch;
    m_streamingFinalParts.clear();
    m_streamingStartedAt = m_clock.monotonicNow();
    showOverlay();
    setState(DictationState::warmingUp());

    bool recorderStarted = false;
    // A finish or cancel that came during one of the waits below leaves a session nobody will
    // finalise and possibly a running microphone: end both, unless a newer dictation owns them.
    const auto abandonIfMovedOn = [this, session, epoch, &recorderStarted]() -> Task<bool> {
        const bool superseded = epoch != m_streamingEpoch;
        if (!superseded && m_state.is(DictationState::Kind::WarmingUp)) {
            co_return false;
        }
        using Kind = DictationState::Kind;
        const bool micInUse = m_state.is(Kind::WarmingUp) || m_state.is(Kind::Recording) ||
                              m_state.is(Kind::Streaming);
        if (recorderStarted && !micInUse) {
            co_await runOnPool(m_pool, m_mainQueue, [&recorder = m_recorder] { recorder.stop(); });
        }
        co_await cancelSession(session);
        if (!superseded) {
            ++m_streamingEpoch;
            m_streamingSession.reset();
            m_streamingFinalParts.clear();
            setState(DictationState::idle());
            hideOverlay(0);
        }
        co_return true;
    };

    try {
        auto openSession = [session] { session->open(std::nullopt); };
        co_await runOnPool(m_pool, m_mainQueue, std::move(openSession));
    } catch (...) {
        const auto error = std::current_exception();
        if (epoch == m_streamingEpoch) {
            setState(DictationState::error(friendlyErrorText(error)));
            m_log->error("streaming open failed: {}", Private{describeError(error).text});
            m_streamingSession.reset();
        }
        co_return;
    }
    if (co_await abandonIfMovedOn()) {
        co_return;
    }
    std::exception_ptr startFailure;
    try {
        co_await runOnPool(m_pool, m_mainQueue, [&recorder = m_recorder] { recorder.start(); });
        recorderStarted = true;
    } catch (...) {
        startFailure = std::current_exception();
    }
    if (startFailure) {
        const auto error = startFailure;
        // The opened session is closed properly rather than left connected.
        co_await cancelSession(session);
        if (epoch == m_streamingEpoch) {
            setState(DictationState::error(friendlyErrorText(error)));
            m_log->error("streaming open failed: {}", Private{describeError(error).text});
            m_streamingSession.reset();
        }
        co_return;
    }
    if (co_await abandonIfMovedOn()) {
        co_return;
    }
    const bool ready = co_await awaitCaptureReady();
    if (co_await abandonIfMovedOn()) {
        co_return;
    }
    if (!ready) {
        co_await cancelRecorder();
        co_await cancelSession(session);
        const auto error = std::make_exception_ptr(
            AudioError::engineStartFailed("no audio arrived from the microphone"));
        if (epoch == m_streamingEpoch) {
            ++m_streamingEpoch;
            m_streamingSession.reset();
            setState(DictationState::error(friendlyErrorText(error)));
            m_log->error("streaming open failed: {}", Private{describeError(error).text});
        }
        co_return;
    }
    setState(DictationState::streaming(""));

    std::erase_if(m_retiredStreamingTasks, [](const Task<void> &task) { return task.isDone(); });
    std::stop_source pumpStop;
    startStreamingTask(m_streamingAudioPumpTask,
                       streamingAudioPump(session, epoch, pumpStop.get_token(), m_weakTokens.token()),
                       pumpStop);
    std::stop_source readerStop;
    startStreamingTask(
        m_streamingUpdatesTask,
        streamingUpdateReader(session, epoch, readerStop.get_token(), m_weakTokens.token()),
        readerStop);
}

Task<void> DictationCoordinator::streamingAudioPump(std::shared_ptr<StreamingTranscriber> session,
                                                    std::uint64_t epoch, std::stop_token stop,
                                                    WeakToken alive)
{
    ChannelReader<std::string> chunks(m_recorder.pcm16ChunkStream(), m_mainQueue, stop);
    while (auto chunk = co_await chunks.next()) {
        if (!alive.isAlive() || stop.stop_requested() || m_streamingEpoch != epoch) {
            co_return;
        }
        try {
            auto sendChunk = [session, chunk = std::move(*chunk)] { session->send(chunk); };
            co_await runOnPool(m_pool, m_mainQueue, std::move(sendChunk));
        } catch (...) {
            co_return;
        }
    }
}

Task<void> DictationCoordinator::streamingUpdateReader(
    std::shared_ptr<StreamingTranscriber> session, std::uint64_t epoch, std::stop_token stop,
    WeakToken alive)
{
    ChannelReader<StreamingUpdate> updates(session->updates(), m_mainQueue, stop);
    while (auto update = co_await updates.next()) {
        if (!alive.isAlive()) {
            co_return;
        }
        std::exception_ptr escaped;
        try {
            co_await handleStreamingUpdate(std::move(*update), session, epoch);
        } catch (...) {
            escaped = std::current_exception();
        }
        if (escaped && epoch == m_streamingEpoch) {
            co_await failDictation(escaped, m_dictationGeneration);
        }
    }
}

Task<void> DictationCoordinator::handleStreamingUpdate(
    StreamingUpdate update, std::shared_ptr<StreamingTranscriber> session, std::uint64_t epoch)
{
    if (epoch != m_streamingEpoch) {
        co_return;
    }
    const bool streaming = m_state.is(DictationState::Kind::Streaming);
    switch (update.kind()) {
    case StreamingUpdate::Kind::Partial:
        if (streaming) {
            setState(DictationState::streaming(combinedText(update.text())));
        }
        break;
    case StreamingUpdate::Kind::Final:
        m_streamingFinalParts.push_back(update.text());
        if (streaming) {
            setState(DictationState::streaming(joined(m_streamingFinalParts)));
        }
        break;
    case StreamingUpdate::Kind::Error: {
        const auto error = std::make_exception_ptr(update.error());
        setState(DictationState::error(friendlyErrorText(error)));
        m_log->error("streaming error: {}", Private{update.error().userMessage()});
        break;
    }
    case StreamingUpdate::Kind::Closed:
        co_await finaliseStreaming(std::move(session), epoch);
        break;
    }
}

std::string DictationCoordinator::combinedText(const std::optional<std::string> &tailPartial) const
{
    auto parts = m_streamingFinalParts;
    if (tailPartial && !tailPartial->empty()) {
        parts.push_back(*tailPartial);
    }
    return joined(parts);
}

Task<void> DictationCoordinator::finishStreaming()
{
    if (!m_streamingSession) {
        co_return;
    }
    const auto session = m_streamingSession;
    const auto epoch = m_streamingEpoch;
    const auto generation = m_dictationGeneration;
    setState(DictationState::transcribing());
    // A failed finish still ends the recording; the engine's `closed` finalises as ever.
    std::function<void()> finishSession = [session] { session->finish(); };
    co_await runLoggingFailure(std::move(finishSession), "streaming finish");
    // Cancelled meanwhile: the pump and the microphone may be a newer dictation's by now.
    if (epoch != m_streamingEpoch) {
        co_return;
    }
    retireStreamingTask(m_streamingAudioPumpTask, Stop::Yes);
    std::exception_ptr failure;
    try {
        // Throws when the sound stream died during the recording.
        co_await runOnPool(m_pool, m_mainQueue, [&recorder = m_recorder] { recorder.stop(); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await failDictation(failure, generation);
    }
}

Task<void> DictationCoordinator::finaliseStreaming(std::shared_ptr<StreamingTranscriber> session,
                                                   std::uint64_t epoch)
{
    if (epoch != m_streamingEpoch) {
        co_return;
    }
    auto text = joined(m_streamingFinalParts);
    const double duration =
        m_streamingStartedAt ? secondsBetween(*m_streamingStartedAt, m_clock.monotonicNow()) : 0.0;
    m_streamingSession.reset();
    // The engine's text decides how this dictation ends now; a failure of its finishing that
    // comes later is only logged.
    ++m_dictationGeneration;
    // This runs inside the update reader, which ends by itself once its stream has closed.
    retireStreamingTask(m_streamingUpdatesTask, Stop::No);
    if (text.empty()) {
        setState(DictationState::idle());
        hideOverlay(0);
        co_return;
    }
    setLastText(text);
    if (onTranscriptionReady) {
        onTranscriptionReady(text);
    }
    if (m_suppressPaste) {
        m_log->info("paste suppressed (test-drive, streaming)");
    } else {
        setState(DictationState::pasting());
        std::exception_ptr failure;
        try {
            auto paste = [&paster = m_paster, text] { paster.paste(text); };
            co_await runOnPool(m_pool, m_mainQueue, std::move(paste));
        } catch (...) {
            failure = std::current_exception();
        }
        // A cancel while the paste was held is final for this dictation: the state, the panel
        // and the final parts may belong to a newer one by now.
        if (epoch != m_streamingEpoch) {
            co_return;
        }
        if (failure) {
            setState(DictationState::error(friendlyErrorText(failure)));
            co_return;
        }
    }
    co_await saveRecord(text, std::nullopt, duration, session->name(), std::nullopt);
    if (epoch != m_streamingEpoch) {
        co_return;
    }
    m_streamingFinalParts.clear();
    setState(DictationState::idle());
    hideOverlay(0);
}

void DictationCoordinator::startStreamingTask(std::optional<StreamingTask> &slot,
                                              Task<void> task, std::stop_source stop)
{
    retireStreamingTask(slot, Stop::Yes);
    slot.emplace(StreamingTask{std::move(stop), std::move(task)});
    slot->task.start();
}

void DictationCoordinator::retireStreamingTask(std::optional<StreamingTask> &slot, Stop stop)
{
    if (!slot) {
        return;
    }
    if (stop == Stop::Yes) {
        slot->stop.request_stop();
    }
    m_retiredStreamingTasks.push_back(std::move(slot->task));
    slot.reset();
}

// MARK: Overlay

void DictationCoordinator::showOverlay()
{
    ++m_overlayGeneration;
    m_floatingPanel.show();
}

void DictationCoordinator::hideOverlay(int afterMilliseconds)
{
    if (!m_floatingPanel.isVisible()) {
        return;
    }
    if (afterMilliseconds < 1) {
        m_floatingPanel.hide();
        return;
    }
    // A dictation begun before the delay ends keeps the panel it is showing.
    m_clock.schedule(std::chrono::milliseconds(afterMilliseconds),
                     [&queue = m_mainQueue, alive = m_weakTokens.token(), this,
                      generation = m_overlayGeneration] {
                         queue.post([alive, this, generation] {
                             if (alive.isAlive() && generation == m_overlayGeneration) {
                                 m_floatingPanel.hide();
                             }
                         });
                     });
}

} // namespace sayvelo
