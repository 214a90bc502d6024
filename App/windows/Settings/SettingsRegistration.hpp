// Puts the settings window into the main window's Settings and Account takeover.
#pragma once

namespace sayvelo {

class AppEnvironment;
class MainScreens;

/// Registers the settings window as the main window's takeover over `env`: General with a Back
/// row for the Settings item, Account with a Back row for the Account item.
void registerSettingsWindow(MainScreens &screens, AppEnvironment &env);

} // namespace sayvelo
