// The recording doubles of the application tests.
#include "AppTestDoubles.hpp"

#include <HotkeyKit/FlagsMonitor.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>
#include <SyncKit/AuthStore.hpp>

#include <stdexcept>

namespace sayvelo::test {

// The call is counted before the throw, so a failing bootstrap still shows as one attempt, but
// `done` is then never run.
void RecordingCloud::bootstrap(Completion done)
{
    ++bootstraps;
    if (bootstrapThrows) {
        throw std::runtime_error("the device key could not be read");
    }
    done();
}

void RecordingCloud::bindCurrentUser(const AuthSession &session, Completion done)
{
    // Recorded before `done` runs, so whatever the completion triggers already finds the user in
    // the list. Repeated binds of one user are all kept.
    boundUsers.push_back(session.userID);
    done();
}

void RecordingCloud::refreshUsage(const AuthSession &session, Completion done)
{
    refreshedUsers.push_back(session.userID);
    done();
}

std::optional<AuthSession> ScriptedAuthBackend::currentSession()
{
    std::lock_guard lock(m_mutex);
    return m_stored;
}

std::optional<AuthSession> ScriptedAuthBackend::signUp(const std::string &, const std::string &)
{
    throw std::runtime_error("no sign-up in these tests");
}

AuthSession ScriptedAuthBackend::signIn(const std::string &, const std::string &)
{
    throw std::runtime_error("no sign-in in these tests");
}

void ScriptedAuthBackend::handleCallback(const std::string &url)
{
    std::lock_guard lock(m_mutex);
    m_callbacks.push_back(url);
}

std::vector<std::string> ScriptedAuthBackend::callbacks() const
{
    // The copy is made under the lock, so a caller can walk the result while another thread hands
    // in a further address.
    std::lock_guard lock(m_mutex);
    return m_callbacks;
}

void RecordingSync::bind(const AuthSession &session, Completion done)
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
    // Stored before the count goes up, so a reader that sees the new count does not see an older
    // debounce. Nothing is delayed or merged here: ten calls count as ten.
    lastDebounceMs = debounce.count();
    ++flushes;
}

TestPlatform::TestPlatform(bool backendConfigured, std::optional<AuthSession> storedSession)
    : m_backendConfigured(backendConfigured), m_storedSession(std::move(storedSession))
{
}

namespace {

// Drops the callback it is given, so no transition is ever reported.
class SilentFlagsMonitor final : public FlagsMonitor {
public:
    void start(TransitionsCallback) override {}
    void stop() override {}
};

} // namespace

std::unique_ptr<HotkeyRegistry> TestPlatform::makeHotkeyRegistry()
{
    return std::make_unique<HotkeyRegistry>(std::make_unique<SilentFlagsMonitor>());
}

std::optional<AccountBackend> TestPlatform::buildAccountBackend(Database &, MainQueue &, Clock &)
{
    // `auth` and `sync` stay null on this path; a test that uses them must construct the platform
    // with `true`.
    if (!m_backendConfigured) {
        return std::nullopt;
    }
    auto backend = std::make_unique<ScriptedAuthBackend>(m_storedSession);
    // Taken before the move, which leaves `backend` null. The pointer does not own the double and
    // must not be used once its owner has destroyed it.
    auth = backend.get();
    auto authStore = std::make_unique<AuthStore>(std::move(backend));
    auto syncEngine = std::make_unique<RecordingSync>();
    sync = syncEngine.get();
    return AccountBackend{std::move(authStore), std::move(syncEngine), "http://127.0.0.1:1"};
}

std::unique_ptr<CloudAccount> TestPlatform::makeCloud(SettingsStore &, MainQueue &, Clock &)
{
    auto made = std::make_unique<RecordingCloud>();
    // Null until this runs, so a test can set flags such as `bootstrapThrows` only after the
    // environment has asked for its cloud.
    cloud = made.get();
    return made;
}

AuthSession sessionFor(const std::string &userID)
{
    // The tokens are built from the user: "a" gives "access-a" and "refresh-a", so a test can
    // search the log for a leaked token.
    return {userID, userID + "@example.com", "access-" + userID, "refresh-" + userID, {}};
}

} // namespace sayvelo::test
