// The dictation state machine: hotkey to recording, transcription, clean-up, paste and record.
#pragma once

#include "Cloud/EngineChoice.hpp"
#include "Dictation/DictationState.hpp"

#include <AudioKit/MicDiagnostics.hpp>
#include <AudioKit/PCMBuffer.hpp>
#include <ReasoningKit/PostProcessor.hpp>

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/Log.hpp>
#include <Core/Task.hpp>
#include <Core/WeakToken.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace sayvelo {

struct ArrivedHotkeyEvent;
class BackendSelector;
struct BatchEnginePreparation;
class DictationEngineFactory;
class DictationOverlay;
class DictationPaster;
class DictationRecorder;
class EngineResolutionAhead;
class HotkeyRegistry;
class MainQueue;
class SettingsStore;
class StreamingTranscriber;
class ThreadPool;
class TranscriptionBackend;
class TranscriptionsStore;
class StreamingUpdate;

/// Drives one dictation at a time from the dictation hotkey (push: hold and release; tap: press
/// twice) or the menu toggle, through capture, trimming, transcription by the engine the settings
/// choose, optional clean-up, paste and a stored record, or live through a streaming engine.
/// Its routines are tasks on the main queue: hotkey events are handled one at a time, each to
/// its end, and a menu toggle interleaves only where a routine waits for a service. An event
/// made meanwhile waits its turn; a push-mode press that is let go before its turn comes is
/// dropped with its release, so nothing is recorded for a hold that has already ended. Main
/// thread only. Owned by the composition root; borrows every service it is given, which must
/// outlive it.
class DictationCoordinator {
public:
    /// Where the coordinator's routines run and wait.
    struct Runtime {
        /// Blocking calls (settings, recorder, engines, paste, store) run here.
        ThreadPool &pool;
        /// The main thread's queue, on which every routine resumes.
        MainQueue &mainQueue;
        /// Warm-up, time-outs and delayed hides.
        Clock &clock;
    };

    /// What a change notification is about.
    enum class Change { State, RmsHistory, LastText, SuppressPaste, MicDiagnostics };

    /// The most levels `rmsHistory()` keeps.
    static constexpr std::size_t kRmsHistoryLimit = 16;

    /// Does no work: nothing is registered or started until `start()`.
    DictationCoordinator(SettingsStore &settings, HotkeyRegistry &hotkeys,
                         DictationRecorder &recorder, DictationPaster &paster,
                         TranscriptionsStore &transcriptionsStore, DictationOverlay &floatingPanel,
                         const BackendSelector &backends, DictationEngineFactory &engines,
                         Runtime runtime);
    ~DictationCoordinator();
    DictationCoordinator(const DictationCoordinator &) = delete;
    DictationCoordinator &operator=(const DictationCoordinator &) = delete;

    const DictationState &state() const { return m_state; }
    /// The latest microphone levels in dB, oldest first, at most 16; never cleared.
    const std::vector<float> &rmsHistory() const { return m_rmsHistory; }
    /// The final text of the latest transcribed dictation.
    const std::string &lastText() const { return m_lastText; }
    /// When true, dictations are transcribed and stored but never pasted (onboarding).
    bool suppressPaste() const { return m_suppressPaste; }
    void setSuppressPaste(bool suppress);
    /// Takes down the dictation panel unless a dictation is under way (which keeps its panel),
    /// as the onboarding does when a step that dictates is left.
    void hidePanelUnlessDictating();
    /// A microphone snapshot kept for the onboarding step that shows it.
    const MicDiagnostics &micDiagnostics() const { return m_micDiagnostics; }
    void setMicDiagnostics(MicDiagnostics diagnostics);

    /// Called on the main thread whenever an observed value really changes.
    void addObserver(std::function<void(Change)> observer);

    /// Batch dictations by the product cloud only: the credits the transcription cost, right
    /// after the engine answered and before clean-up.
    std::function<void(int credits)> onCloudRequestCompleted;
    /// The final text, before the paste (batch) or once the final parts are joined (streaming).
    std::function<void(const std::string &text)> onTranscriptionReady;
    /// Batch only: the pasted text, after a successful paste.
    std::function<void(const std::string &text)> onPasteSucceeded;

    /// Starts the hotkey registry, registers the dictation hotkey from the settings, resolves
    /// the engine and starts the loops over hotkey events and levels. Later calls do nothing.
    /// Never fails, so it may run detached.
    Task<void> start();
    /// The "Toggle Dictation" command: begins, finishes or cancels by the current state. Never
    /// fails, so it may run detached.
    Task<void> toggleFromMenuBar();
    /// Registers "hotkey.dictation"; a failure becomes the error "Hotkey setup failed".
    Task<void> applyHotkeyFromSettings();
    /// Registers `raw` (right Alt when it does not parse) as the dictation hotkey. Throws the
    /// registry's `HotkeyError`; the hotkey registered before then stays registered.
    Task<void> applyHotkey(std::string raw);

private:
    /// A running pump or update reader and the switch that stops it.
    struct StreamingTask {
        std::stop_source stop;
        Task<void> task;
    };

    /// What a hotkey event does in the current state.
    enum class HotkeyAction { Start, Finish, Cancel, Ignore };

    // The state machine (DictationCoordinator.cpp).
    Task<void> eventLoop();
    Task<void> levelLoop();
    HotkeyAction actionFor(const ArrivedHotkeyEvent &arrived) const;
    Task<void> handle(ArrivedHotkeyEvent arrived);
    void handleRMS(float level);
    Task<void> toggle();
    Task<void> finish();
    Task<void> cancelActive();
    void clearErrorIfNeeded();
    Task<void> begin();
    Task<void> beginOnTheChosenPath();
    /// The first buffer, and at least 150 ms; false when no audio came within the limit.
    Task<bool> awaitCaptureReady();
    Task<void> waitForFirstBuffer(std::stop_token stop);
    Task<void> warmUpDelay();
    /// Ends the dictation of `generation` in the error state with nothing of it left running,
    /// unless a cancel or a newer dictation has taken over meanwhile.
    Task<void> failDictation(std::exception_ptr error, std::uint64_t generation);
    /// Runs `step`; whatever it lets escape fails the dictation of `generation`.
    Task<void> failOnEscape(Task<void> step, std::uint64_t generation);
    /// Runs `work` on the pool; a failure is logged as "<what> failed: <reason>", nothing more.
    Task<void> runLoggingFailure(std::function<void()> work, std::string what);
    Task<void> cancelSession(std::shared_ptr<StreamingTranscriber> session);
    Task<void> cancelRecorder();
    Task<void> saveRecord(std::string text, std::optional<std::string> originalText,
                          double durationSeconds, std::string backend,
                          std::optional<std::string> language);
    double secondsSince(Clock::TimePoint from) const;
    void showOverlay();
    void hideOverlay(int afterMilliseconds);
    void setState(DictationState state);
    void setLastText(std::string text);
    void notify(Change change);

    // The batch road (DictationBatchPath.cpp).
    Task<void> beginBatch();
    /// Resolves the batch engine and has it open its connection while the user speaks, so the
    /// upload leaves at once when the recording ends. The finish keeps that choice while no
    /// setting has been written since; otherwise it resolves the engine again and uses what was
    /// opened only for the very same choice.
    void prepareBatchEngine();
    /// Closes what was opened for a dictation that will not upload (or will no more).
    void discardBatchPreparation();
    Task<void> finishBatch();
    void failBatch(const std::exception_ptr &error);
    /// `enabled` is "reasoning.postProcessingEnabled", read as the engine answered.
    Task<std::string> postProcess(std::string raw, bool enabled);

    // The streaming road (DictationStreamingPath.cpp).
    Task<void> beginStreaming();
    Task<void> finishStreaming();
    Task<void> streamingAudioPump(std::shared_ptr<StreamingTranscriber> session,
                                  std::uint64_t epoch, std::stop_token stop, WeakToken alive);
    Task<void> streamingUpdateReader(std::shared_ptr<StreamingTranscriber> session,
                                     std::uint64_t epoch, std::stop_token stop, WeakToken alive);
    Task<void> handleStreamingUpdate(StreamingUpdate update,
                                     std::shared_ptr<StreamingTranscriber> session,
                                     std::uint64_t epoch);
    std::string combinedText(const std::optional<std::string> &tailPartial) const;
    Task<void> finaliseStreaming(std::shared_ptr<StreamingTranscriber> session,
                                 std::uint64_t epoch);
    void startStreamingTask(std::optional<StreamingTask> &slot, Task<void> task,
                            std::stop_source stop);
    /// Takes the task out of `slot`, stopping it unless `Stop::No` (it is the caller itself).
    enum class Stop { Yes, No };
    void retireStreamingTask(std::optional<StreamingTask> &slot, Stop stop);

    SAYVELO_THREAD_CHECKER(m_threadChecker);

    DictationState m_state = DictationState::idle();
    std::vector<float> m_rmsHistory;
    std::string m_lastText;
    const Logger m_log;
    SettingsStore &m_settings;
    HotkeyRegistry &m_hotkeys;
    DictationRecorder &m_recorder;
    DictationPaster &m_paster;
    TranscriptionsStore &m_transcriptionsStore;
    DictationOverlay &m_floatingPanel;
    const BackendSelector &m_backends;
    DictationEngineFactory &m_engines;
    ThreadPool &m_pool;
    MainQueue &m_mainQueue;
    Clock &m_clock;

    std::shared_ptr<TranscriptionBackend> m_backend;
    std::optional<TranscriptionEngineChoice> m_backendChoice;
    std::shared_ptr<BatchEnginePreparation> m_batchPreparation;
    // The same preparation, for the event reader's thread: a finishing event resolves the engine
    // ahead only when the choice made while the user spoke no longer stands.
    std::atomic<std::shared_ptr<BatchEnginePreparation>> m_preparationForReader;
    // Set by the hotkey event being handled, taken by the batch finish it starts.
    std::shared_ptr<EngineResolutionAhead> m_engineResolution;
    // Whether a batch recording is warming up or recording; read by the event reader's thread.
    std::atomic<bool> m_capturingBatch = false;
    // Requested by a cancel; the finish's work on the pool stops at its next step.
    std::stop_source m_batchFinishStop;
    // When the hotkey event or menu command being handled reached the coordinator; the start of
    // a finish's timing line.
    Clock::TimePoint m_eventAt;
    const PostProcessor m_postProcessor;
    bool m_started = false;
    Task<void> m_eventsTask;
    Task<void> m_rmsTask;

    std::shared_ptr<StreamingTranscriber> m_streamingSession;
    std::uint64_t m_streamingEpoch = 0;
    std::optional<StreamingTask> m_streamingAudioPumpTask;
    std::optional<StreamingTask> m_streamingUpdatesTask;
    // Stopped or finished pumps and readers, kept until they have ended (or with the
    // coordinator), so none outlives the queue its reader thread posts to.
    std::vector<Task<void>> m_retiredStreamingTasks;
    std::vector<std::string> m_streamingFinalParts;
    std::optional<Clock::TimePoint> m_streamingStartedAt;
    // Raised by every beginning, cancel, failure and streaming finalisation; a dictation's
    // routines compare it after their waits, so one that has been ended or superseded stands
    // down.
    std::uint64_t m_dictationGeneration = 0;
    // Raised by every show, so a delayed hide never takes down a dictation begun after it.
    std::uint64_t m_overlayGeneration = 0;

    bool m_suppressPaste = false;
    MicDiagnostics m_micDiagnostics;
    std::vector<std::function<void(Change)>> m_observers;

    WeakTokenFactory m_weakTokens;
};

} // namespace sayvelo
