// Plugs the first-run wizard into the main window as its onboarding sheet.
#pragma once

namespace sayvelo {

class AppEnvironment;
class MainScreens;

void registerOnboarding(MainScreens &screens, AppEnvironment &env);

} // namespace sayvelo
