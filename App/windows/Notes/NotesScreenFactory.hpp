// The Notes page over the environment's stores, for the main window.
#pragma once

class QWidget;

namespace sayvelo {

class AppEnvironment;
class MainScreens;

/// A new Notes page over `env`'s notes and folders stores and semantic indexer.
QWidget *createNotesView(AppEnvironment &env, QWidget *parent);

/// Registers the Notes page with the main window's screens.
void registerNotesScreen(MainScreens &screens, AppEnvironment &env);

} // namespace sayvelo
