// The live microphone, accessibility and input-monitoring permission states and their requests.
#pragma once

#include "Permissions/DisplayAccessProbe.hpp"
#include "Permissions/MicrophoneProbe.hpp"
#include "Permissions/PermissionCapability.hpp"
#include "Permissions/PrivacySettingsOpener.hpp"

#include <AudioKit/MicDiagnostics.hpp>
#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <Core/WeakToken.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace sayvelo {

/// The application's one source of the three permission states. It keeps none of its own:
/// each answer is asked of the system once per value of `tick` and asked again after `tick`
/// changes, which happens after each request and whenever the application becomes active.
/// Readers observe `tick` to know when to read again. A refused request opens the matching
/// settings page. Main thread only; owned by the `AppEnvironment`.
class PermissionsCoordinator {
public:
    using Capability = PermissionCapability;

    /// The system's answers and the settings pages. The probes are shared because a microphone
    /// request may still be asking on a worker when the coordinator goes.
    struct Platform {
        std::shared_ptr<MicrophoneProbe> microphone;
        std::shared_ptr<DisplayAccessProbe> accessibility;
        std::shared_ptr<DisplayAccessProbe> inputMonitoring;
        std::unique_ptr<PrivacySettingsOpener> settingsOpener;
    };

    /// The desktop's own answers: the default PulseAudio server, XTEST and XInput2 on $DISPLAY,
    /// and the desktop's sound settings.
    static Platform systemPlatform();

    /// `pool` runs the microphone request; its reply comes back on `mainQueue`.
    PermissionsCoordinator(MainQueue &mainQueue, ThreadPool &pool, Platform platform);
    PermissionsCoordinator(const PermissionsCoordinator &) = delete;
    PermissionsCoordinator &operator=(const PermissionsCoordinator &) = delete;

    /// Starts at 0 and only grows; its value means nothing, its changes do.
    std::int64_t tick() const;
    /// Raises `tick` by 1 and tells the observer.
    void incrementTick();
    /// Replaces the one observer of `tick`; an empty function removes it.
    void setOnTickChanged(std::function<void(std::int64_t)> observer);
    /// Same as `incrementTick()`.
    void refresh();

    /// True only when the microphone is authorized.
    bool microphoneGranted();
    /// The microphone state as the sound server reports it: authorized, denied (the server
    /// refuses us) or restricted (no server, or nothing to record from). Never "not
    /// determined": nothing here asks the user.
    MicDiagnostics::Authorization microphoneStatus();
    /// True when the display accepts synthetic keystrokes.
    bool accessibilityTrusted();
    /// True when the display reports keys pressed in other applications.
    bool inputMonitoringGranted();
    /// The three states at once, exactly one entry per capability.
    std::map<Capability, bool> snapshot();

    /// Asks the sound server on a worker; back on the main thread raises `tick`, opens the
    /// microphone settings when access is not granted, and calls `completion` with the answer
    /// (not at all when the coordinator is gone by then).
    void requestMicrophone(std::function<void(bool)> completion);
    /// Asks the display; raises `tick`; opens the accessibility settings when refused.
    bool promptAccessibility();
    /// Asks the display; raises `tick`; opens the input-monitoring settings when refused.
    bool requestInputMonitoring();

    void openMicrophoneSettings();
    void openAccessibilitySettings();
    void openInputMonitoringSettings();

private:
    template <typename T> struct Cached {
        std::int64_t tick = 0;
        T value{};
    };
    template <typename T, typename Ask> T cachedAnswer(std::optional<Cached<T>> &cache, Ask ask);
    /// Asks `probe`, raises `tick` and opens the page of `capability` when refused.
    bool askDisplay(DisplayAccessProbe &probe, Capability capability, std::string_view name);

    Logger m_log;
    MainQueue &m_mainQueue;
    ThreadPool &m_pool;
    Platform m_platform;
    std::int64_t m_tick = 0;
    std::function<void(std::int64_t)> m_onTickChanged;
    std::optional<Cached<MicDiagnostics::Authorization>> m_microphone;
    std::optional<Cached<bool>> m_accessibility;
    std::optional<Cached<bool>> m_inputMonitoring;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
