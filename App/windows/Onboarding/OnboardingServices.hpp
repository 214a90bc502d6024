// What the first-run wizard's steps use of the application.
#pragma once

#include <AudioKit/MicDiagnostics.hpp>

#include <functional>

namespace sayvelo {

class Clock;
class DictationCoordinator;
class MainQueue;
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
};

} // namespace sayvelo
