// Settings over a real file with a chosen keyring, and a keyring whose writes fail.
#pragma once

#include <Core/ManualMainQueue.hpp>
#include <Settings/SettingsWorker.hpp>
#include <SettingsKit/KeychainStore.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TestSupport/TempDir.hpp>

#include <memory>
#include <string>

namespace sayvelo::test {

/// A keyring that reads nothing and refuses every write, as a locked one does.
class RefusingKeychain final : public KeychainStore {
public:
    void remove(std::string_view name) override;
    std::optional<std::string> loadData(std::string_view name) override;
    void storeData(std::string_view name, const std::string &bytes) override;
};

/// The settings file in a private folder over `keychain`, the FIFO worker and its main queue.
struct ProvidersFixture {
    explicit ProvidersFixture(std::unique_ptr<KeychainStore> keychain = nullptr);
    /// Waits for the worker, then runs the replies it posted, until both are quiet.
    void settle();

    TempDir folder;
    ManualMainQueue queue;
    std::unique_ptr<SettingsStore> settings;
    SettingsWorker worker{queue};
};

/// Runs `command` and gives what it printed.
std::string commandOutput(const std::string &command);

} // namespace sayvelo::test
