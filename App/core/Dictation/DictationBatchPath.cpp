// The batch road of a dictation: the recording, its upload and clean-up, the paste and record.
#include "Dictation/DictationCoordinator.hpp"

#include "Cloud/BackendSelector.hpp"
#include "Dictation/BatchEnginePreparation.hpp"
#include "Dictation/BatchUpload.hpp"
#include "Dictation/DictationCredits.hpp"
#include "Dictation/DictationEngineFactory.hpp"
#include "Dictation/DictationErrorText.hpp"
#include "Dictation/DictationPaster.hpp"
#include "Dictation/DictationRecorder.hpp"

#include <AudioKit/AudioError.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TranscriptionKit/TranscriptionBackend.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <Core/TaskAwaiters.hpp>
#include <Core/UnicodeText.hpp>

#include <chrono>
#include <exception>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

// Runs a batch dictation as coroutines that keep state on the main thread and send blocking work
// to the pool. beginBatch starts the microphone while the engine is prepared; finishBatch hands
// that preparation to a BatchUpload, then cleans up, pastes and saves the text. failBatch turns a
// failed stop, upload or paste into an error state. A cancel can run during any wait, so
// beginBatch checks the state afterwards and finishBatch the dictation generation.
constexpr auto kCleanUpTimeLimit = 6s;
constexpr int kCompletedHideDelayMs = 600;

} // namespace

Task<void> DictationCoordinator::beginBatch()
{
    m_log->info("pipeline.begin path=batch");
    showOverlay();
    setState(DictationState::warmingUp());
    // Begun before the recorder starts, so the engine is resolved and connected during the warm-up
    // and the speech.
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
    // A menu toggle may have finished or cancelled the dictation during the wait. The state is
    // then that call's, and going on to Recording would overwrite it.
    if (!m_state.is(DictationState::Kind::WarmingUp)) {
        co_return;
    }
    // False means the first-buffer limit of five seconds ran out. Unlike after a failed start, the
    // recorder is running here and has to be cancelled.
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
    m_batchPreparation = BatchEnginePreparation::begin(m_pool, m_settings, m_backends, m_engines);
    // The hotkey reader thread asks this copy whether the choice still stands, as
    // `m_batchPreparation` belongs to the main thread.
    m_preparationForReader.store(m_batchPreparation);
}

void DictationCoordinator::discardBatchPreparation()
{
    m_preparationForReader.store(nullptr);
    // The exchange leaves null behind, so callers may discard without knowing whether a
    // preparation exists, and a second call does nothing.
    if (const auto preparation = std::exchange(m_batchPreparation, nullptr)) {
        preparation->discard();
    }
}

Task<void> DictationCoordinator::finishBatch()
{
    // Every wait below compares this after it: a cancel meanwhile is final for this dictation.
    const auto generation = m_dictationGeneration;
    // Cancelling, failing and beginning anew each raise the count: a finish that started at 7 and
    // finds 8 must leave the state and the panel to whoever raised it.
    const auto cancelled = [this, generation] { return m_dictationGeneration != generation; };

    const auto finishing = m_clock.monotonicNow();
    setState(DictationState::transcribing());
    m_log->info("pipeline.transcribing");
    // A stop source cannot be reset once requested, so without a fresh one an earlier cancel would
    // end this upload at once.
    m_batchFinishStop = std::stop_source();
    // Only the reader's copy is dropped. discardBatchPreparation would close the connection the
    // upload is about to take.
    m_preparationForReader.store(nullptr);
    BatchUpload upload({m_recorder, m_backends, m_engines, m_settings, m_clock, m_log},
                       std::exchange(m_batchPreparation, nullptr),
                       std::exchange(m_engineResolution, nullptr), m_batchFinishStop.get_token());
    auto runUpload = [upload = std::move(upload)]() mutable { return upload.run(); };
    BatchRun run = co_await runOnPool(m_pool, m_mainQueue, std::move(runUpload));
    // The pool filled in the steps from `stopped` to `received`; the others are known only here,
    // and `pasting` follows with the paste.
    run.timeline.event = m_eventAt;
    run.timeline.finishing = finishing;
    run.timeline.resumed = m_clock.monotonicNow();
    // A dropped recording or a failed stop never got as far as an engine, so the last known one
    // stays. NoBackend replaces it even when the choice is empty.
    if (run.choice || run.ending == BatchRun::Ending::NoBackend) {
        m_backendChoice = run.choice;
        m_backend = run.engine;
    }
    if (cancelled()) {
        co_return;
    }
    // The recorder is idle again when its stop failed: the sound stream died while recording.
    if (run.stopFailure) {
        // Handled before the switch, since the ending is still Cancelled here and would return
        // without showing the error.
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
    // Transcribed implies an engine, and an engine is made only from a choice, so both can be
    // dereferenced from here on.
    const auto backend = run.engine;
    const TranscriptionResult &result = run.result;
    m_log->info("pipeline.transcribed chars={} backend={} took={:.2f}s",
                unicode::graphemeCount(result.text), backend->name(), secondsSince(run.started));

    // Local engines and the user's own provider keys cost no credits.
    if (run.choice->viaProductCloud && onCloudRequestCompleted) {
        // Counted on the trimmed duration and before the clean-up, so a later cancel or failed
        // paste does not take it back.
        onCloudRequestCompleted(dictationCredits(run.duration));
    }

    auto finalText = co_await postProcess(result.text, run.cleanUp);
    if (cancelled()) {
        co_return;
    }
    // Set before the paste, so the text is still at hand when the paste fails.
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
            // Read on the pool, so the time spent waiting for a thread is not counted as pasting.
            const auto pasting = clock.monotonicNow();
            paster.paste(finalText);
            return pasting;
        };
        try {
            run.timeline.pasting = co_await runOnPool(m_pool, m_mainQueue, std::move(paste));
        } catch (...) {
            // Kept for later so that the cancel check comes first; otherwise an error could
            // replace the idle state a cancel has set.
            failure = std::current_exception();
        }
        if (cancelled()) {
            co_return;
        }
        if (failure) {
            failBatch(failure);
            co_return;
        }
        // Logged only on this branch, because a suppressed paste leaves `pasting` unset.
        if (m_log->should_log(spdlog::level::debug)) {
            m_log->debug("pipeline.timing {}", run.timeline.described());
        }
        if (onPasteSucceeded) {
            onPasteSucceeded(finalText);
        }
    }

    // Stays empty unless the clean-up changed something: "um hello" turned into "Hello" keeps the
    // first as the original, while equal texts store none.
    std::optional<std::string> originalText;
    if (result.text != finalText) {
        originalText = result.text;
    }
    // Suppressed pastes are saved too. A failed save is logged inside saveRecord, so the dictation
    // still ends as done.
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
    // Rethrowing is how the type behind the pointer is found. HTTP errors are logged with status
    // and body; other kinds of TranscriptionError and all other types fall through to the general
    // line below.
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

// MARK: Clean-up

Task<std::string> DictationCoordinator::postProcess(std::string raw, bool enabled)
{
    // Clean-up that is off, has no chat client, fails or changes nothing gives back `raw`; only a
    // Processed outcome replaces it.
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
    // `raw` is copied rather than moved because the fallbacks below still return it.
    PostProcessor::Input input{raw, std::move(model),
                               std::string(PostProcessor::defaultSystemPrompt), kCleanUpTimeLimit};
    // The job holds its own share of the client and its own copy of the input, so both last as
    // long as the processing.
    auto cleanUp = [&processor = m_postProcessor, input, client] {
        return processor.process(input, *client);
    };
    const auto outcome = co_await runOnPool(m_pool, m_mainQueue, std::move(cleanUp));
    // The outcome's text is the cleaned transcript when Processed but the failure's description
    // when Failed, so it must not be returned without checking the kind.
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

} // namespace sayvelo
