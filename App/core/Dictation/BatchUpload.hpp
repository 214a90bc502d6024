// The part of a batch finish that runs on the pool: stop, trim, choose the engine, upload.
#pragma once

#include "Cloud/EngineChoice.hpp"

#include <TranscriptionKit/TranscriptionResult.hpp>

#include <Core/Clock.hpp>
#include <Core/Log.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace sayvelo {

class BackendSelector;
struct BatchEnginePreparation;
class DictationEngineFactory;
class DictationRecorder;
class EngineResolutionAhead;
class SettingsStore;
class TranscriptionBackend;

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
    std::string described() const;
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
                std::shared_ptr<EngineResolutionAhead> resolution, std::stop_token cancel);
    BatchUpload(BatchUpload &&) = default;
    BatchUpload &operator=(BatchUpload &&) = delete;
    BatchUpload(const BatchUpload &) = delete;
    BatchUpload &operator=(const BatchUpload &) = delete;
    /// Closes what was opened ahead and not used.
    ~BatchUpload();

    BatchRun run();

private:
    Services m_services;
    std::shared_ptr<BatchEnginePreparation> m_preparation;
    std::shared_ptr<EngineResolutionAhead> m_resolution;
    std::stop_token m_cancel;
};

} // namespace sayvelo
