// A settings store whose writes the test can make fail, its FIFO worker and the main queue.
#pragma once

#include <Core/ManualMainQueue.hpp>
#include <Settings/SettingsWorker.hpp>
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo::test {

/// In-memory preferences that refuse every write while `failWrites` is set.
class FailingDefaults final : public InMemoryBackend<DefaultsStore> {
public:
    void storeData(std::string_view name, const std::string &bytes) override;

    std::atomic<bool> failWrites = false;
};

/// The store over `FailingDefaults`, the worker and the queue its replies go to.
struct DictionaryFixture {
    DictionaryFixture();
    /// Waits for the worker, then runs the replies it posted.
    void settle();
    /// The stored dictionary, or nothing when none was ever written.
    std::optional<std::vector<std::string>> stored() const;
    void store(const std::vector<std::string> &words);

    FailingDefaults *defaults = nullptr;
    ManualMainQueue queue;
    std::unique_ptr<SettingsStore> settings;
    SettingsWorker worker{queue};
};

} // namespace sayvelo::test
