// The provider panes' test fixture.
#include "ProvidersTestSupport.hpp"

#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingsError.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>

#include <cstdio>

namespace sayvelo::test {

// Backs the settings tests with a keyring that fails on writes and removals but reads as empty, a
// settings store on a temporary file, and a helper that captures a command's output. A test
// changes something and calls settle, which moves the work through the worker and its replies
// through the queue.
void RefusingKeychain::remove(std::string_view)
{
    throw SettingsError::keychainFailure(SettingsError::kStatusNotAvailable);
}

std::optional<std::string> RefusingKeychain::loadData(std::string_view) { return std::nullopt; }

void RefusingKeychain::storeData(std::string_view, const std::string &)
{
    throw SettingsError::keychainFailure(SettingsError::kStatusNotAvailable);
}

// Without a keychain an in-memory one is used.
ProvidersFixture::ProvidersFixture(std::unique_ptr<KeychainStore> keychain)
    : settings(std::make_unique<SettingsStore>(
          std::make_unique<SystemDefaultsStore>(folder.file("settings.json")),
          keychain ? std::move(keychain) : std::make_unique<InMemoryKeychainStore>()))
{
}

void ProvidersFixture::settle()
{
    // A reply may queue another read (a change of service reloads its key).
    for (int round = 0; round < 4; ++round) {
        // Waiting comes first, since the worker posts the replies that the queue then runs. Four
        // rounds bound the longest chain followed.
        worker.waitUntilIdleForTesting();
        queue.runUntilIdle();
    }
}

std::string commandOutput(const std::string &command)
{
    std::string output;
    // A pipe that fails to open gives an empty string, and the command's exit status is dropped.
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, read);
        }
        ::pclose(pipe);
    }
    return output;
}

} // namespace sayvelo::test
