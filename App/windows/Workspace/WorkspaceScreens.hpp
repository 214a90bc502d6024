// Registering the dictionary and upload pages with the main window.
#pragma once

namespace sayvelo {

class MainQueue;
class MainScreens;
class SettingsStore;

/// Registers the custom dictionary page (over `settings`, written on one worker shared by every
/// copy of the registry, so writes keep their order) and the upload page, each built anew with
/// empty view state whenever its section is shown. `settings` and `mainQueue` must outlive the
/// registry. Main thread only.
void registerWorkspaceScreens(MainScreens &screens, SettingsStore &settings, MainQueue &mainQueue);

} // namespace sayvelo
