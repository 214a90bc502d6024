// The batch engine chosen and its connection opened while the user speaks.
#pragma once

#include "Cloud/EngineChoice.hpp"

#include <TranscriptionKit/TranscriptionBackend.hpp>

#include <Core/Mutex.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace sayvelo {

class BackendSelector;
class DictationEngineFactory;
class SettingsStore;
class ThreadPool;

/// The batch engine resolved and its connection opened while the user speaks. Shared by the
/// coordinator and the pool job that settles it; any thread, serialises internally.
struct BatchEnginePreparation {
    /// A new preparation, settled by a job on `pool`. The services must outlive that job.
    static std::shared_ptr<BatchEnginePreparation> begin(ThreadPool &pool,
                                                         const SettingsStore &settings,
                                                         const BackendSelector &backends,
                                                         DictationEngineFactory &engines);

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
                DictationEngineFactory &engines);

    /// What was opened for exactly `wanted` (a choice made anew), or nothing; nothing else stays
    /// open either way, and a preparation still under way gives up.
    std::unique_ptr<PreparedTranscription>
    take(const std::optional<TranscriptionEngineChoice> &wanted);

    void discard() { (void)take(std::nullopt); }

    /// Whether the choice made while the user spoke still stands: no setting has been written
    /// since it was read (`writes` is the store's count now).
    bool isCurrent(std::uint64_t writes);

    /// That choice while it stands, so the finish need not read the settings and the keyring
    /// again.
    std::optional<std::optional<TranscriptionEngineChoice>> currentChoice(std::uint64_t writes);
};

} // namespace sayvelo
