// The part of a batch finish that runs on the pool: stop, trim, choose the engine, upload.
#include "Dictation/BatchUpload.hpp"

#include "Cloud/BackendSelector.hpp"
#include "Dictation/BatchEnginePreparation.hpp"
#include "Dictation/DictationEngineFactory.hpp"
#include "Dictation/DictationRecorder.hpp"
#include "Dictation/EngineResolutionAhead.hpp"

#include <AudioKit/PCMBuffer.hpp>
#include <AudioKit/VoiceActivity.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TranscriptionKit/DictionaryPrompt.hpp>
#include <TranscriptionKit/TranscriptionBackend.hpp>

#include <chrono>
#include <cstdint>

namespace sayvelo {
namespace {

// Carries one batch finish from stopping the recorder to the engine's answer in a single blocking
// call. The sound is trimmed, dropped if too short, matched with an engine and uploaded, while the
// returned BatchRun collects the ending, the times and any failure to stop or transcribe. Cancels
// are looked for between steps. The preparation made while the user spoke supplies the choice if
// it is still current, and its opened connection if the choices agree.
constexpr float kSilenceThresholdDB = -40.0F;
// At 16 kHz, 320 samples are 20 ms, so the shortest recording sent is six of these frames.
constexpr int kTrimFrameSize = 320;
constexpr std::size_t kShortestSampleCount = 1920; // 0.12 s at 16 kHz

} // namespace

std::string FinishTimeline::described() const
{
    // Meaningful only once every step is filled in, since an unset one would be measured from the
    // clock's epoch. An event at 5,000,000 ns and a stop at 5,250,000 ns give stopped=+250us.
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

BatchUpload::BatchUpload(Services services, std::shared_ptr<BatchEnginePreparation> preparation,
                         std::shared_ptr<EngineResolutionAhead> resolution, std::stop_token cancel)
    : m_services(std::move(services)), m_preparation(std::move(preparation)),
      m_resolution(std::move(resolution)), m_cancel(std::move(cancel))
{
}

BatchUpload::~BatchUpload()
{
    // Null after a move, so of the objects an upload passes through on its way to the pool, only
    // the last discards.
    if (m_preparation) {
        m_preparation->discard();
    }
}

BatchRun BatchUpload::run()
{
    // The ending starts as Cancelled, so the early returns on a cancel need not set it. A failed
    // stop leaves it so too, and the caller must look at `stopFailure` first.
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
        // The count was taken beforehand because `raw` may be empty after this move.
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
        m_services.log->info("pipeline.tooShort duration={:.3f}s — dropping without transcription",
                             run.duration);
        run.ending = BatchRun::Ending::Dropped;
        return run;
    }

    // There are two levels of empty here. An empty outer value means no current choice, so one is
    // resolved below; an empty inner value means the settings chose no engine, which stands and
    // ends as NoBackend.
    auto current = m_preparation ? m_preparation->currentChoice(m_services.settings.writeCount())
                                 : std::nullopt;
    if (current) {
        run.choice = std::move(*current);
    } else {
        run.choice = m_resolution ? m_resolution->take() : m_services.backends.resolveBackend();
    }
    if (m_cancel.stop_requested()) {
        return run;
    }
    // Called even with an empty choice, because it also stops a connect still under way and closes
    // an opened part that does not fit.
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
        // A null `prepared` is normal: there was no preparation, it had not settled, or it was for
        // another choice.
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

} // namespace sayvelo
