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
#include <Core/TaskAwaiters.hpp>
#include <Core/UnicodeText.hpp>
#include <Core/Uuid.hpp>

#include <atomic>
#include <chrono>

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
    ChannelReader<HotkeyEvent> reader(m_hotkeys.events(), m_mainQueue);
    while (auto event = co_await reader.next()) {
        m_log->info("hotkey event {}({})", event->isPressed() ? "pressed" : "released",
                    event->id.rawValue());
        // A failure the steps did not turn into a state must not end the loop for good.
        try {
            co_await handle(std::move(*event));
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

Task<void> DictationCoordinator::handle(HotkeyEvent event)
{
    if (event.id != HotkeyID::dictation()) {
        co_return;
    }
    const bool tapMode =
        co_await runOnPool(m_pool, m_mainQueue, [&settings = m_settings] {
            return settings.get(SettingKeys::activationMode());
        }) == "tap";
    const bool pressed = event.isPressed();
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
    try {
        co_await runOnPool(m_pool, m_mainQueue, [&recorder = m_recorder] { recorder.start(); });
    } catch (...) {
        const auto error = std::current_exception();
        setState(DictationState::error(friendlyErrorText(error)));
        m_log->error("pipeline.startFailed error={}", describeError(error).text);
        co_return;
    }
    const bool ready = co_await awaitCaptureReady();
    if (!m_state.is(DictationState::Kind::WarmingUp)) {
        co_return;
    }
    if (!ready) {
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

    setState(DictationState::transcribing());
    m_log->info("pipeline.transcribing");
    PCMBuffer raw;
    std::exception_ptr failure;
    try {
        // Throws when the sound stream died during the recording; the recorder is idle then.
        raw = co_await runOnPool(m_pool, m_mainQueue,
                                 [&recorder = m_recorder] { return recorder.stop(); });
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
    const double duration = trimmed.duration();
    m_log->info("pipeline.trim raw={} trimmed={} duration={:.2f}s", rawCount,
                trimmed.sampleCount(), duration);

    if (trimmed.sampleCount() == 0) {
        m_log->error("pipeline.empty — no voice activity detected after trim; dropping without "
                     "transcription");
        setState(DictationState::idle());
        hideOverlay(0);
        co_return;
    }
    if (trimmed.sampleCount() < kShortestSampleCount) {
        m_log->info("pipeline.tooShort duration={:.3f}s — dropping without transcription",
                    duration);
        setState(DictationState::idle());
        hideOverlay(0);
        co_return;
    }

    auto choice = co_await runOnPool(m_pool, m_mainQueue,
                                     [&backends = m_backends] { return backends.resolveBackend(); });
    if (cancelled()) {
        co_return;
    }
    m_backendChoice = choice;
    m_backend = choice ? m_engines.makeTranscriber(*choice) : nullptr;
    if (!m_backend) {
        m_log->error("pipeline.noBackend — no transcription backend resolved");
        setState(DictationState::error("No transcription backend configured"));
        co_return;
    }
    const auto backend = m_backend;
    const bool viaProductCloud = choice->viaProductCloud;
    m_log->info("pipeline.backend name={}", backend->name());

    const auto dictionary = co_await runOnPool(m_pool, m_mainQueue, [&settings = m_settings] {
        return settings.get(SettingKeys::customDictionary());
    });
    if (cancelled()) {
        co_return;
    }
    auto options = TranscriptionOptions::defaultOptions();
    if (auto prompt = DictionaryPrompt::build(dictionary); !prompt.empty()) {
        options.prompt = std::move(prompt);
    }

    const auto started = m_clock.monotonicNow();
    TranscriptionResult result;
    try {
        auto transcribe = [backend, trimmed, options] {
            return backend->transcribe(trimmed, options);
        };
        result = co_await runOnPool(m_pool, m_mainQueue, std::move(transcribe));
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
    m_log->info("pipeline.transcribed chars={} backend={} took={:.2f}s",
                unicode::graphemeCount(result.text), backend->name(),
                secondsBetween(started, m_clock.monotonicNow()));

    // Local engines and the user's own provider keys cost no credits.
    if (viaProductCloud && onCloudRequestCompleted) {
        onCloudRequestCompleted(dictationCredits(duration));
    }

    auto finalText = co_await postProcess(result.text);
    if (cancelled()) {
        co_return;
    }
    setLastText(finalText);
    if (onTranscriptionReady) {
        onTranscriptionReady(finalText);
    }

    const bool pasted = !m_suppressPaste;
    if (m_suppressPaste) {
        m_log->info("paste suppressed (test-drive)");
    } else {
        setState(DictationState::pasting());
        try {
            auto paste = [&paster = m_paster, finalText] { paster.paste(finalText); };
            co_await runOnPool(m_pool, m_mainQueue, std::move(paste));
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
        if (onPasteSucceeded) {
            onPasteSucceeded(finalText);
        }
    }

    std::optional<std::string> originalText;
    if (result.text != finalText) {
        originalText = result.text;
    }
    co_await saveRecord(finalText, std::move(originalText), duration, backend->name(),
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

Task<std::string> DictationCoordinator::postProcess(std::string raw)
{
    const bool enabled = co_await runOnPool(m_pool, m_mainQueue, [&settings = m_settings] {
        return settings.get(SettingKeys::postProcessingEnabled());
    });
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
