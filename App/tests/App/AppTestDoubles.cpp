// The recording doubles of the application tests.
#include "AppTestDoubles.hpp"

namespace sayvelo::test {

void RecordingCloud::bootstrap(Completion done)
{
    ++bootstraps;
    done();
}

void RecordingCloud::bindCurrentUser(const AccountSession &session, Completion done)
{
    boundUsers.push_back(session.userID);
    done();
}

void RecordingCloud::refreshUsage(const AccountSession &session, Completion done)
{
    refreshedUsers.push_back(session.userID);
    done();
}

void ScriptedAuth::start(Completion done)
{
    ++starts;
    done();
}

void ScriptedAuth::handleCallback(const std::string &url, Completion done)
{
    callbacks.push_back(url);
    done();
}

void RecordingSync::bind(const AccountSession &session, Completion done)
{
    boundUsers.push_back(session.userID);
    done();
}

void RecordingSync::clear(Completion done)
{
    ++clears;
    done();
}

void RecordingSync::scheduleFlush(std::chrono::milliseconds debounce)
{
    lastDebounceMs = debounce.count();
    ++flushes;
}

TestPlatform::TestPlatform(bool backendConfigured, std::optional<AccountSession> storedSession)
    : m_backendConfigured(backendConfigured), m_storedSession(std::move(storedSession))
{
}

std::optional<AccountBackend> TestPlatform::buildAccountBackend(Database &)
{
    if (!m_backendConfigured) {
        return std::nullopt;
    }
    auto authStore = std::make_unique<ScriptedAuth>(m_storedSession);
    auto syncEngine = std::make_unique<RecordingSync>();
    auth = authStore.get();
    sync = syncEngine.get();
    return AccountBackend{std::move(authStore), std::move(syncEngine), "http://127.0.0.1:1"};
}

std::unique_ptr<ProductCloud> TestPlatform::makeCloud(SettingsStore &)
{
    auto made = std::make_unique<RecordingCloud>();
    cloud = made.get();
    return made;
}

AccountSession sessionFor(const std::string &userID)
{
    return {userID, userID + "@example.com", "access-" + userID, "refresh-" + userID, {}};
}

} // namespace sayvelo::test
