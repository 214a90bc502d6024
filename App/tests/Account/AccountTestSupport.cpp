// The account tests' shared sessions and stores.
#include "AccountTestSupport.hpp"

#include <SettingsKit/SettingsError.hpp>

namespace sayvelo::test {

// Fixtures shared by the account tests: a session whose email is the only part a caller picks, an
// auth store over the in-memory backend, and settings whose writes can be made to fail.
AuthSession accountSession(std::optional<std::string> email)
{
    return AuthSession("6F1C2A4E-0000-4000-8000-00000000000A", std::move(email), "access-token",
                       "refresh-token", Instant{std::chrono::seconds(1'800'000'000)});
}

std::unique_ptr<AuthStore> memoryAuthStore(InMemoryAuthHandlers handlers,
                                           std::optional<AuthSession> initial)
{
    auto store = std::make_unique<AuthStore>(
        std::make_unique<InMemoryAuthBackend>(std::move(initial), std::move(handlers)));
    // Started before it is handed over, so callers use the store as they get it.
    store->start();
    return store;
}

void FailingDefaults::storeData(std::string_view name, const std::string &bytes)
{
    // Read on each write, so a test can switch failure on and off; the throw comes before m_inner
    // is touched, which leaves the value stored earlier in place.
    if (failWrites) {
        throw SettingsError::fileFailed("disk full");
    }
    m_inner.storeData(name, bytes);
}

} // namespace sayvelo::test
