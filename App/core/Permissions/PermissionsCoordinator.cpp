// The permission states, asked once per counter value, and the requests that refresh them.
#include "Permissions/PermissionsCoordinator.hpp"

#include "Permissions/DesktopSoundSettingsOpener.hpp"
#include "Permissions/PulseAudioMicrophoneProbe.hpp"
#include "Permissions/X11ExtensionProbe.hpp"

#include <string_view>
#include <utility>

namespace sayvelo {

// Answers permission questions from one cache per capability, keyed by m_tick, and makes requests
// that bypass those caches. Getters go through cachedAnswer, which asks a probe only when the
// stored tick differs from the current one. Requests ask the probe directly, raise the tick so
// that the next read asks again, and open the settings page on a refusal. The two display requests
// do this in one blocking call, while the microphone request asks on the pool and continues on the
// main queue.
PermissionsCoordinator::Platform PermissionsCoordinator::systemPlatform()
{
    return Platform{std::make_shared<PulseAudioMicrophoneProbe>(),
                    std::make_shared<X11ExtensionProbe>(X11ExtensionProbe::Extension::XTest),
                    std::make_shared<X11ExtensionProbe>(X11ExtensionProbe::Extension::XInput2),
                    std::make_unique<DesktopSoundSettingsOpener>()};
}

PermissionsCoordinator::PermissionsCoordinator(MainQueue &mainQueue, ThreadPool &pool,
                                               Platform platform)
    : m_log(Log::make("PermissionsCoordinator")), m_mainQueue(mainQueue), m_pool(pool),
      m_platform(std::move(platform))
{
    // These members are dereferenced later without a null check, so all four must be set. The
    // string literal is always true and only puts the reason into the asserted expression.
    SAYVELO_ASSERT(m_platform.microphone && m_platform.accessibility &&
                   m_platform.inputMonitoring && m_platform.settingsOpener &&
                   "every probe and the opener are needed");
}

std::int64_t PermissionsCoordinator::tick() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_tick;
}

void PermissionsCoordinator::incrementTick()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Raised before the observer runs, so a getter called from inside it already finds its cached
    // answer out of date.
    ++m_tick;
    if (m_onTickChanged) {
        m_onTickChanged(m_tick);
    }
}

void PermissionsCoordinator::setOnTickChanged(std::function<void(std::int64_t)> observer)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_onTickChanged = std::move(observer);
}

void PermissionsCoordinator::refresh()
{
    incrementTick();
}

// For example, an answer stored at tick 3 serves further reads at tick 3; once incrementTick makes
// it 4, the next read calls ask and stores the result with 4.
template <typename T, typename Ask>
T PermissionsCoordinator::cachedAnswer(std::optional<Cached<T>> &cache, Ask ask)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The system cannot tell us when a permission changes, so an answer holds until the next
    // tick; asking on every read would make each repaint wait for the sound server.
    if (!cache || cache->tick != m_tick) {
        cache = Cached<T>{m_tick, ask()};
    }
    return cache->value;
}

MicDiagnostics::Authorization PermissionsCoordinator::microphoneStatus()
{
    return cachedAnswer(m_microphone, [&] { return m_platform.microphone->authorization(); });
}

bool PermissionsCoordinator::microphoneGranted()
{
    return microphoneStatus() == MicDiagnostics::Authorization::Authorized;
}

bool PermissionsCoordinator::accessibilityTrusted()
{
    return cachedAnswer(m_accessibility, [&] { return m_platform.accessibility->isGranted(); });
}

bool PermissionsCoordinator::inputMonitoringGranted()
{
    return cachedAnswer(m_inputMonitoring, [&] { return m_platform.inputMonitoring->isGranted(); });
}

// Goes through the caching getters, so repeated snapshots at one tick do not ask again; the first
// after a tick change can block on all three probes.
std::map<PermissionsCoordinator::Capability, bool> PermissionsCoordinator::snapshot()
{
    std::map<Capability, bool> states;
    states[Capability::Microphone] = microphoneGranted();
    states[Capability::Accessibility] = accessibilityTrusted();
    states[Capability::InputMonitoring] = inputMonitoringGranted();
    return states;
}

void PermissionsCoordinator::requestMicrophone(std::function<void(bool)> completion)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The worker gets a shared copy of the probe and not this, since the coordinator may be
    // destroyed while the probe waits.
    m_pool.postTaskAndReply(
        [probe = m_platform.microphone] {
            return probe->authorization() == MicDiagnostics::Authorization::Authorized;
        },
        m_mainQueue,
        [this, alive = m_tokens.token(), completion = std::move(completion)](bool granted) {
            // Must come before any use of a member: the reply can arrive after the coordinator is
            // gone, and this would then dangle.
            if (!alive.isAlive()) {
                return;
            }
            // Precedes the completion so that a getter called there asks the system anew instead
            // of returning an answer from before the request.
            incrementTick();
            m_log->info("microphone requested granted={}", granted);
            if (!granted) {
                openMicrophoneSettings();
            }
            if (completion) {
                completion(granted);
            }
        });
}

bool PermissionsCoordinator::askDisplay(DisplayAccessProbe &probe, Capability capability,
                                        std::string_view name)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    const bool granted = probe.isGranted();
    // The fresh answer is returned but not cached; raising the tick, even when nothing changed,
    // makes the next getter ask again.
    incrementTick();
    m_log->info("{} requested granted={}", name, granted);
    if (!granted) {
        m_platform.settingsOpener->open(capability);
    }
    return granted;
}

bool PermissionsCoordinator::promptAccessibility()
{
    return askDisplay(*m_platform.accessibility, Capability::Accessibility, "accessibility");
}

bool PermissionsCoordinator::requestInputMonitoring()
{
    return askDisplay(*m_platform.inputMonitoring, Capability::InputMonitoring, "input monitoring");
}

void PermissionsCoordinator::openMicrophoneSettings()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_platform.settingsOpener->open(Capability::Microphone);
}

void PermissionsCoordinator::openAccessibilitySettings()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_platform.settingsOpener->open(Capability::Accessibility);
}

void PermissionsCoordinator::openInputMonitoringSettings()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_platform.settingsOpener->open(Capability::InputMonitoring);
}

} // namespace sayvelo
