// A settings store over a real settings file, its worker, and a key-event source the tests drive.
#pragma once

#include <Core/ManualMainQueue.hpp>
#include <Hotkeys/KeyEventMonitors.hpp>
#include <Settings/SettingsWorker.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TestSupport/TempDir.hpp>

#include <map>
#include <memory>

namespace sayvelo::test {

/// The settings file in a private folder, the FIFO worker and the main queue its replies go to.
struct SettingsFixture {
    SettingsFixture();
    /// Waits for the worker, then runs the replies it posted.
    void settle();
    /// A second store over the same file: what a later run would read.
    std::unique_ptr<SettingsStore> reopen() const;

    TempDir folder;
    ManualMainQueue queue;
    std::unique_ptr<SettingsStore> settings;
    SettingsWorker worker{queue};
};

/// Key-event monitors fed by the test.
class FakeKeyMonitors final : public KeyEventMonitors {
public:
    Token addFlagsChangedMonitor(FlagsChangedHandler handler) override;
    Token addKeyDownMonitor(KeyDownHandler handler) override;
    void removeMonitor(Token token) override;

    void flags(std::uint16_t keyCode, std::uint64_t flagWord);
    void keyDown(std::uint16_t keyCode, std::uint64_t flagWord);

private:
    std::map<Token, FlagsChangedHandler> m_flags;
    std::map<Token, KeyDownHandler> m_keyDown;
    Token m_next = 1;
};

} // namespace sayvelo::test
