// The main window's root view: the shell with the application's screens and popovers.
#include "App/MainWindowContent.hpp"

#include "Account/AccountPopovers.hpp"
#include "Main/MainScreens.hpp"
#include "Main/MainShell.hpp"

#include <App/AppEnvironment.hpp>
#include <Support/AppVersion.hpp>

namespace sayvelo {

QWidget *createMainWindowContent(AppEnvironment &env, QWidget *parent)
{
    auto *shell = new MainShell(ShellContext::from(env), mainScreens(env), parent);
    new AccountPopovers(*shell,
                        AccountPopoverServices{env.settings(), env.cloud(), env.authState(),
                                               env.mainQueue(), env.pool(),
                                               runningShortVersion(env.deployment())});
    return shell;
}

} // namespace sayvelo
