// The streaming road of a dictation: a live session fed while the user speaks, its updates on
// the panel, and the final text pasted and stored when the engine closes.
#include "Dictation/DictationCoordinator.hpp"

#include "Cloud/BackendSelector.hpp"
#include "Dictation/DictationEngineFactory.hpp"
#include "Dictation/DictationErrorText.hpp"
#include "Dictation/DictationPaster.hpp"
#include "Dictation/DictationRecorder.hpp"

#include <AudioKit/AudioError.hpp>
#include <TranscriptionKit/StreamingTranscriber.hpp>
#include <TranscriptionKit/StreamingUpdate.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <Core/TaskAwaiters.hpp>

#include <chrono>
#include <exception>

namespace sayvelo {
namespace {

// Puts one space between neighbouring parts and none at the ends: "hello" and "world" give "hello
// world". No parts give an empty string, which `finaliseStreaming` takes to mean that nothing was
// said.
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

} // namespace

// Opens the session, then the microphone, then waits for sound before it starts the two tasks that
// carry the dictation on. Blocking calls go to the pool, and during each wait a finish, a cancel
// or a newer dictation may change the members. That is why the session and epoch are kept in
// locals and checked again after the waits.
Task<void> DictationCoordinator::beginStreaming()
{
    const auto choice = co_await runOnPool(m_pool, m_mainQueue, [&backends = m_backends] {
        return backends.resolveStreamingBackend();
    });
    if (!choice) {
        setState(DictationState::error("No streaming backend configured"));
        co_return;
    }
    const auto session = m_engines.makeStreamingTranscriber(*choice);
    m_streamingSession = session;
    // Raising the epoch disowns everything begun earlier: a coroutine still holding the old number
    // finds a mismatch and leaves the shared members alone. With 4 before, this dictation runs as
    // 5, and a late update carrying 4 is dropped.
    const auto epoch = ++m_streamingEpoch;
    m_streamingFinalParts.clear();
    m_streamingStartedAt = m_clock.monotonicNow();
    showOverlay();
    setState(DictationState::warmingUp());

    bool recorderStarted = false;
    // A finish or cancel that came during one of the waits below leaves a session nobody will
    // finalise and possibly a running microphone: end both, unless a newer dictation owns them.
    const auto abandonIfMovedOn = [this, session, epoch, &recorderStarted]() -> Task<bool> {
        // Two different cases: a changed epoch means the members now belong to someone else, while
        // an unchanged epoch with a state other than `WarmingUp` means this dictation itself was
        // ended.
        const bool superseded = epoch != m_streamingEpoch;
        if (!superseded && m_state.is(DictationState::Kind::WarmingUp)) {
            co_return false;
        }
        using Kind = DictationState::Kind;
        const bool micInUse = m_state.is(Kind::WarmingUp) || m_state.is(Kind::Recording) ||
                              m_state.is(Kind::Streaming);
        // The recorder is shared, so it is stopped only if this run started it and the present
        // state does not need it. If a newer dictation is already `Recording`, its microphone
        // stays on.
        if (recorderStarted && !micInUse) {
            co_await runOnPool(m_pool, m_mainQueue, [&recorder = m_recorder] { recorder.stop(); });
        }
        co_await cancelSession(session);
        // Only the dictation that still owns the members may clear them. A superseded one has
        // closed its own session above and must not reset the newer one's state or panel.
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
    // The exception is carried out of the handler because `co_await` is not allowed inside a catch
    // block, and closing the session has to be awaited.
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
    // The microphone started but delivered nothing. Recorder and session are both shut down before
    // the error is shown, and the epoch is compared after those waits so that the message cannot
    // overwrite a newer dictation's state.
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
    // Must come before the update reader starts, since `handleStreamingUpdate` shows text only
    // while the state is `Streaming`.
    setState(DictationState::streaming(""));

    // Retired tasks are kept until they are done, as a coroutine may still be suspended in one;
    // this is where the finished ones are let go.
    std::erase_if(m_retiredStreamingTasks, [](const Task<void> &task) { return task.isDone(); });
    // Pump and reader have separate stop sources because they end at different times:
    // `finishStreaming` stops the pump, while the reader must go on to receive the last texts and
    // `Closed`.
    std::stop_source pumpStop;
    startStreamingTask(
        m_streamingAudioPumpTask,
        streamingAudioPump(session, epoch, pumpStop.get_token(), m_weakTokens.token()), pumpStop);
    std::stop_source readerStop;
    startStreamingTask(
        m_streamingUpdatesTask,
        streamingUpdateReader(session, epoch, readerStop.get_token(), m_weakTokens.token()),
        readerStop);
}

// Forwards microphone chunks to the session until the stream ends, a stop is requested or the
// epoch moves on. The session is held by value, so it lives as long as this coroutine does.
Task<void> DictationCoordinator::streamingAudioPump(std::shared_ptr<StreamingTranscriber> session,
                                                    std::uint64_t epoch, std::stop_token stop,
                                                    WeakToken alive)
{
    ChannelReader<std::string> chunks(m_recorder.pcm16ChunkStream(), m_mainQueue, stop);
    while (auto chunk = co_await chunks.next()) {
        // `alive` is tested first: the coordinator may have gone during the wait, and then
        // `m_streamingEpoch` must not be read.
        if (!alive.isAlive() || stop.stop_requested() || m_streamingEpoch != epoch) {
            co_return;
        }
        try {
            auto sendChunk = [session, chunk = std::move(*chunk)] { session->send(chunk); };
            // Waiting for each send before taking the next chunk keeps the audio in order.
            co_await runOnPool(m_pool, m_mainQueue, std::move(sendChunk));
        } catch (...) {
            // A failed send ends the pump without changing the state.
            co_return;
        }
    }
}

// Hands the updates to `handleStreamingUpdate` one by one, each finished before the next is taken,
// so a `Closed` is handled after the finals that came before it.
Task<void>
DictationCoordinator::streamingUpdateReader(std::shared_ptr<StreamingTranscriber> session,
                                            std::uint64_t epoch, std::stop_token stop,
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
        // An exception from an update of an abandoned dictation is dropped, so it cannot fail the
        // one running now.
        if (escaped && epoch == m_streamingEpoch) {
            co_await failDictation(escaped, m_dictationGeneration);
        }
    }
}

// Partials are shown and then replaced, finals are kept. After the final "Hello there." a partial
// "how are" shows "Hello there. how are"; the next final takes that partial's place for good.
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
        // Stored in whatever state the dictation is: after `finishStreaming` the state is
        // `Transcribing`, and the finals that still arrive then belong to the text to be pasted.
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

// Works on a copy of the finals, so the unfinished tail never gets into the text that
// `finaliseStreaming` joins.
std::string DictationCoordinator::combinedText(const std::optional<std::string> &tailPartial) const
{
    auto parts = m_streamingFinalParts;
    if (tailPartial && !tailPartial->empty()) {
        parts.push_back(*tailPartial);
    }
    return joined(parts);
}

// Ends the speaking part only: tells the session to finish, then stops the pump and the recorder.
// The text is pasted later, when the update reader receives `Closed`. Without a session there is
// nothing to finish.
Task<void> DictationCoordinator::finishStreaming()
{
    if (!m_streamingSession) {
        co_return;
    }
    const auto session = m_streamingSession;
    const auto epoch = m_streamingEpoch;
    // Taken before the waits: `finaliseStreaming` may raise the generation meanwhile, and a
    // recorder failure must then be reported under the old number.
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

// Runs on `Closed` and takes the joined finals through callback, paste and record. The epoch is
// checked again after the paste and after saving, since the dictation can be cancelled during
// either.
Task<void> DictationCoordinator::finaliseStreaming(std::shared_ptr<StreamingTranscriber> session,
                                                   std::uint64_t epoch)
{
    if (epoch != m_streamingEpoch) {
        co_return;
    }
    auto text = joined(m_streamingFinalParts);
    // Counted from before the session was opened until `Closed`, so connecting and the wait for
    // the last text are included.
    const double duration = m_streamingStartedAt ? secondsSince(*m_streamingStartedAt) : 0.0;
    // From here `finishStreaming` finds nothing to do. The `session` parameter keeps the object
    // alive for `name()` below.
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
    // Called before the paste and also when pasting is suppressed, so the listener gets the text
    // either way.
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
        // A failed paste returns before `saveRecord`, so no record is written and the error stays
        // as the state.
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

// Stops and retires the slot's previous task first. The new one is stored before it starts, so
// that whoever retires the slot finds it there.
void DictationCoordinator::startStreamingTask(std::optional<StreamingTask> &slot, Task<void> task,
                                              std::stop_source stop)
{
    retireStreamingTask(slot, Stop::Yes);
    slot.emplace(StreamingTask{std::move(stop), std::move(task)});
    slot->task.start();
}

// Moves the task to the retired list instead of destroying it, because the caller may be running
// inside that very coroutine, as `finaliseStreaming` does in the update reader. An empty slot is
// left alone.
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

} // namespace sayvelo
