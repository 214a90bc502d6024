// What the settings window hands every pane.
#pragma once

#include "Settings/AboutLinks.hpp"
#include "Settings/HotkeysPaneModel.hpp"

#include <string>
#include <vector>

namespace sayvelo {

class AppEnvironment;
class AppUpdates;
class PermissionsCoordinator;
class SettingsStore;
class SettingsWorker;

/// The services and build facts the panes use. Every reference outlives the settings windows.
/// Main thread only; owned by the registration that creates the windows.
struct SettingsContext {
    SettingsStore &settings;
    SettingsWorker &worker;
    PermissionsCoordinator &permissions;
    AppUpdates &updater;
    /// Whether the build configures an update feed (else the check button is disabled).
    bool isUpdateFeedConfigured = false;
    std::string versionLine;
    std::vector<AboutLink> aboutLinks;
    HotkeyApply applyHotkey;
    /// The whole environment, for panes that need more; none in tests that build panes alone.
    AppEnvironment *environment = nullptr;
};

} // namespace sayvelo
