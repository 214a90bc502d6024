// What the first-run wizard's steps use of the application.
#pragma once

#include <AudioKit/MicDiagnostics.hpp>

#include <functional>

namespace sayvelo {

class Clock;
class DictationCoordinator;
class MainQueue;
struct OnboardingAccount;
class PermissionsCoordinator;
class SettingsStore;
class SettingsWorker;

/// Borrowed services; all outlive the wizard. Main thread only.
struct OnboardingServices {
    SettingsStore &settings;
    /// Every settings read and write of the wizard, in order.
    SettingsWorker &worker;
    PermissionsCoordinator &permissions;
    DictationCoordinator &dictation;
    /// The recorder's diagnostics; called on the worker.
    std::function<MicDiagnostics()> readDiagnostics;
    Clock &clock;
    MainQueue &mainQueue;
    /// The account steps' services; null when no account backend is configured.
    OnboardingAccount *account = nullptr;
};

} // namespace sayvelo
