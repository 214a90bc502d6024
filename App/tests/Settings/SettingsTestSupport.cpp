// The settings tests' file-backed store and fake key events.
#include "SettingsTestSupport.hpp"

#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>

namespace sayvelo::test {

// Gives the tests a store over a settings file in a temporary folder, and key monitors that call
// their handlers directly. The constructor uses reopen() for its own store, which works because
// the folder is declared, and so built, before the store.
SettingsFixture::SettingsFixture() : settings(reopen()) {}

void SettingsFixture::settle()
{
    // The worker has to finish first, because its work posts the replies that the queue then runs.
    worker.waitUntilIdleForTesting();
    queue.runUntilIdle();
}

std::unique_ptr<SettingsStore> SettingsFixture::reopen() const
{
    // The settings file is shared between stores, but each gets a new, empty keychain, so secrets
    // do not carry over.
    return std::make_unique<SettingsStore>(
        std::make_unique<SystemDefaultsStore>(folder.file("settings.json")),
        std::make_unique<InMemoryKeychainStore>());
}

KeyEventMonitors::Token FakeKeyMonitors::addFlagsChangedMonitor(FlagsChangedHandler handler)
{
    // Both kinds of monitor draw on one counter, so a token is unique across the two maps and
    // removeMonitor() can erase it from both.
    m_flags.emplace(m_next, std::move(handler));
    return m_next++;
}

KeyEventMonitors::Token FakeKeyMonitors::addKeyDownMonitor(KeyDownHandler handler)
{
    m_keyDown.emplace(m_next, std::move(handler));
    return m_next++;
}

void FakeKeyMonitors::removeMonitor(Token token)
{
    m_flags.erase(token);
    m_keyDown.erase(token);
}

void FakeKeyMonitors::flags(std::uint16_t keyCode, std::uint64_t flagWord)
{
    // Iterates over a copy, since a handler may remove its own monitor during the event and would
    // otherwise invalidate the loop.
    auto handlers = m_flags;
    for (auto &[token, handler] : handlers) {
        handler({keyCode, flagWord});
    }
}

void FakeKeyMonitors::keyDown(std::uint16_t keyCode, std::uint64_t flagWord)
{
    auto handlers = m_keyDown;
    for (auto &[token, handler] : handlers) {
        handler({keyCode, flagWord});
    }
}

} // namespace sayvelo::test
