// The main window's root view: the shell with the application's screens.
#include "App/MainWindowContent.hpp"

#include "Main/MainScreens.hpp"
#include "Main/MainShell.hpp"

namespace sayvelo {

QWidget *createMainWindowContent(AppEnvironment &env, QWidget *parent)
{
    return new MainShell(ShellContext::from(env), mainScreens(env), parent);
}

} // namespace sayvelo
