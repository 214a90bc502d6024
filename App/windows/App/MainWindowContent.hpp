// The content of a main window: the one place the main window's root view is chosen.
#pragma once

class QWidget;

namespace sayvelo {

class AppEnvironment;

/// Builds the root view of a new main window over the environment, parented to `parent`. Its
/// minimum size is the smallest the main window may become. Main thread only.
QWidget *createMainWindowContent(AppEnvironment &env, QWidget *parent);

} // namespace sayvelo
