// Puts the settings root into the main window's takeover and into the Settings window.
#pragma once

class QWidget;

namespace sayvelo {

class AppEnvironment;
class MainScreens;

/// Registers the settings window as the main window's takeover over `env`: General with a Back
/// row for the Settings item, Account with a Back row for the Account item.
void registerSettingsWindow(MainScreens &screens, AppEnvironment &env);

/// A new top-level Settings window over `env`, not yet shown: Account first, no Back row. It
/// deletes itself when closed.
QWidget *makeSettingsWindow(AppEnvironment &env);

} // namespace sayvelo
