// Building the Home screen over the application's services, for the main window to show.
#pragma once

class QWidget;

namespace sayvelo {

class AppEnvironment;
class DictationControl;
class MainScreens;

/// Registers the Home screen: a new page over the environment's transcriptions store, calendar
/// table and settings each time Home is shown. `dictation` (none until the application has a
/// dictation coordinator) lets the page reload when a dictation ends; it must outlive every
/// page. Main thread only.
void registerHomeScreen(MainScreens &screens, AppEnvironment &env, DictationControl *dictation);

} // namespace sayvelo
