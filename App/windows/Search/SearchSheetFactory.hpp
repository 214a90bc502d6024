// Building the search sheet over the application's services, for the main window to present.
#pragma once

#include "Search/CommandSearchSheet.hpp"

namespace sayvelo {

class AppEnvironment;
class Clock;
class MainScreens;

/// A new search sheet over the environment's hybrid note search and transcriptions store,
/// searching on the shared pool and answering on the environment's main queue. `navigate` runs
/// once per pick, then `close`; Close and Return without hits only `close`. Main thread only.
CommandSearchSheet *createCommandSearchSheet(AppEnvironment &env, Clock &clock,
                                             CommandSearchSheet::Navigate navigate,
                                             std::function<void()> close, QWidget *parent);

/// Registers the sheet with the main window over the environment and the screens' clock.
void registerSearchSheet(MainScreens &screens, AppEnvironment &env);

} // namespace sayvelo
