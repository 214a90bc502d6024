// The batch engine chosen and its connection opened while the user speaks.
#include "Dictation/BatchEnginePreparation.hpp"

#include "Cloud/BackendSelector.hpp"
#include "Dictation/DictationEngineFactory.hpp"

#include <SettingsKit/SettingsStore.hpp>

#include <Core/ThreadPool.hpp>

namespace sayvelo {

// Resolves the batch engine on the pool and publishes the result in two steps: first the choice
// with the settings' write count, then whatever the engine opened ahead. The finish reads the
// choice while the count still matches, then calls take, which hands over the opened part only for
// an equal choice. The posted job shares ownership, so the preparation outlives a coordinator that
// drops it.
std::shared_ptr<BatchEnginePreparation>
BatchEnginePreparation::begin(ThreadPool &pool, const SettingsStore &settings,
                              const BackendSelector &backends, DictationEngineFactory &engines)
{
    auto preparation = std::make_shared<BatchEnginePreparation>();
    pool.post([preparation, &settings, &backends, &engines] {
        preparation->settle(settings, backends, engines);
    });
    return preparation;
}

void BatchEnginePreparation::settle(const SettingsStore &settings, const BackendSelector &backends,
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
            // Published before the connect, so a finish can use the choice while the connection is
            // still opening.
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

std::unique_ptr<PreparedTranscription>
BatchEnginePreparation::take(const std::optional<TranscriptionEngineChoice> &wanted)
{
    // Requested before locking: settle either sees the stop under the mutex and publishes nothing,
    // or has already published what is moved out here.
    stop.request_stop();
    std::unique_ptr<PreparedTranscription> opened;
    MutexLock lock(mutex);
    opened = std::move(prepared);
    // An empty `wanted` never matches, even when the stored choice is empty too, so discard always
    // closes what was opened.
    return settled && wanted && choice == wanted ? std::move(opened) : nullptr;
}

bool BatchEnginePreparation::isCurrent(std::uint64_t writes)
{
    MutexLock lock(mutex);
    return chosen && settingsWrites == writes;
}

std::optional<std::optional<TranscriptionEngineChoice>>
BatchEnginePreparation::currentChoice(std::uint64_t writes)
{
    MutexLock lock(mutex);
    if (!chosen || settingsWrites != writes) {
        return std::nullopt;
    }
    return choice;
}

} // namespace sayvelo
