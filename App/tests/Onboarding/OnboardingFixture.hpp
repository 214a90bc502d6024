// A settings file in a private folder, the FIFO settings worker and its main queue.
#pragma once

#include <Core/ManualMainQueue.hpp>
#include <Settings/SettingsWorker.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>
#include <TestSupport/TempDir.hpp>

#include <memory>

namespace sayvelo::test {

struct OnboardingFixture {
    /// Waits for the worker, then runs the replies it posted.
    void settle()
    {
        worker.waitUntilIdleForTesting();
        queue.runUntilIdle();
    }
    /// A second store over the same file: what a later run would read.
    std::unique_ptr<SettingsStore> reopen() const
    {
        return std::make_unique<SettingsStore>(
            std::make_unique<SystemDefaultsStore>(folder.file("settings.json")),
            std::make_unique<InMemoryKeychainStore>());
    }

    TempDir folder;
    ManualMainQueue queue;
    std::unique_ptr<SettingsStore> settings = reopen();
    SettingsWorker worker{queue};
};

} // namespace sayvelo::test
