// The dictation state machine: hotkey events, the menu toggle, cancel and failure, what both
// roads share (the beginning, the capture warm-up, the record, the panel). The batch road is in
// DictationBatchPath.cpp, the streaming road in DictationStreamingPath.cpp.
#include "Dictation/DictationCoordinator.hpp"

#include "Cloud/BackendSelector.hpp"
#include "Dictation/BatchEnginePreparation.hpp"
#include "Dictation/DictationEngineFactory.hpp"
#include "Dictation/DictationErrorText.hpp"
#include "Dictation/DictationOverlay.hpp"
#include "Dictation/DictationRecorder.hpp"
#include "Dictation/EngineResolutionAhead.hpp"
#include "Dictation/HotkeyEventLine.hpp"

#include <HotkeyKit/HotkeyError.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>
#include <HotkeyKit/HotkeySpec.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TranscriptionKit/StreamingTranscriber.hpp>
#include <TranscriptionKit/TranscriptionBackend.hpp>

#include <Core/Clock.hpp>
#include <Core/TaskAwaiters.hpp>
#include <Core/Uuid.hpp>

#include <atomic>
#include <chrono>
#include <exception>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

constexpr auto kCaptureWarmUp = 150ms;
// A recorder that starts but never delivers audio must not hold every later hotkey event.
constexpr auto kFirstBufferLimit = 5s;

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

void DictationCoordinator::hidePanelUnlessDictating()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_state.is(DictationState::Kind::Idle) || m_state.is(DictationState::Kind::Error)) {
        m_floatingPanel.hide();
    }
}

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
    m_backendChoice = co_await runOnPool(
        m_pool, m_mainQueue, [&backends = m_backends] { return backends.resolveBackend(); });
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
    // The activation mode is read on the reader thread as the event is taken, rather than after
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
    HotkeyEventLine line(m_hotkeys.events(), m_mainQueue, std::move(readMode));
    while (auto taken = co_await line.next()) {
        ArrivedHotkeyEvent &arrived = taken->arrived;
        // A push-mode press that had to wait begins a dictation only while it is still held: a
        // hold that has already ended has nothing left to record.
        if (taken->waited && !arrived.tapMode && actionFor(arrived) == HotkeyAction::Start) {
            if (co_await line.takeReleaseBehind()) {
                m_log->info("hotkey.pressDropped reason=releasedBeforeItsTurn");
                continue;
            }
        }
        const HotkeyEvent &event = arrived.event;
        m_log->info("hotkey event {}({})", event.isPressed() ? "pressed" : "released",
                    event.id.rawValue());
        // A failure the steps did not turn into a state must not end the loop for good.
        try {
            co_await handle(std::move(arrived));
        } catch (...) {
            m_log->error("hotkey event failed: {}",
                         Private{describeError(std::current_exception()).text});
        }
        line.handlingEnded();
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

DictationCoordinator::HotkeyAction
DictationCoordinator::actionFor(const ArrivedHotkeyEvent &arrived) const
{
    if (!arrived.isDictation()) {
        return HotkeyAction::Ignore;
    }
    const bool pressed = arrived.event.isPressed();
    // The press that starts in push mode and the press that finishes in tap mode; releases
    // act only in push mode.
    const bool finishes = arrived.tapMode ? pressed : !pressed;

    using Kind = DictationState::Kind;
    switch (m_state.kind()) {
    case Kind::Idle:
        return pressed ? HotkeyAction::Start : HotkeyAction::Ignore;
    case Kind::Error:
        // A streaming session outlives an error update; the finishing event still ends it, so
        // the microphone and the upload never keep running behind an error.
        if (m_streamingSession && finishes) {
            return HotkeyAction::Finish;
        }
        return pressed ? HotkeyAction::Start : HotkeyAction::Ignore;
    case Kind::WarmingUp:
    case Kind::Recording:
    case Kind::Streaming:
        return finishes ? HotkeyAction::Finish : HotkeyAction::Ignore;
    case Kind::Transcribing:
        return pressed ? HotkeyAction::Cancel : HotkeyAction::Ignore;
    case Kind::Pasting:
        return HotkeyAction::Ignore;
    }
    SAYVELO_UNREACHABLE("unknown dictation state");
}

Task<void> DictationCoordinator::handle(ArrivedHotkeyEvent arrived)
{
    if (!arrived.isDictation()) {
        co_return;
    }
    m_eventAt = arrived.at;
    m_engineResolution.reset();
    switch (actionFor(arrived)) {
    case HotkeyAction::Start:
        clearErrorIfNeeded();
        co_await begin();
        break;
    case HotkeyAction::Finish:
        m_engineResolution = std::move(arrived.resolution);
        co_await finish();
        break;
    case HotkeyAction::Cancel:
        co_await cancelActive();
        break;
    case HotkeyAction::Ignore:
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
    clearErrorIfNeeded();
}

// MARK: Beginning and the batch path
// MARK: Beginning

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
    const bool credentials = co_await runOnPool(m_pool, m_mainQueue, [&backends = m_backends] {
        return backends.streamingCredentialsPresent();
    });
    if (streamingEnabled && credentials) {
        co_await beginStreaming();
    } else {
        co_await beginBatch();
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
    auto waitForBuffer = [&recorder = m_recorder, stop] { recorder.waitForFirstBuffer(stop); };
    co_await runOnPool(m_pool, m_mainQueue, std::move(waitForBuffer));
}

Task<void> DictationCoordinator::warmUpDelay()
{
    co_await sleepFor(m_clock, m_mainQueue, kCaptureWarmUp);
}

// MARK: Failure and ending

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
        auto save = [&store = m_transcriptionsStore, record] { store.save(record); };
        co_await runOnPool(m_pool, m_mainQueue, std::move(save));
    } catch (...) {
        // The dictation still ends normally; the log says why it is missing from the history.
        m_log->error("pipeline.saveFailed error={}",
                     Private{describeError(std::current_exception()).text});
    }
}

double DictationCoordinator::secondsSince(Clock::TimePoint from) const
{
    return std::chrono::duration<double>(m_clock.monotonicNow() - from).count();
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
