// The dictionary and upload pages in the main window's registry.
#include "Workspace/WorkspaceScreens.hpp"

#include "Main/MainScreens.hpp"
#include "Workspace/DictionaryPage.hpp"
#include "Workspace/UploadPage.hpp"

#include <Settings/SettingsWorker.hpp>

#include <memory>

namespace sayvelo {

// Hands MainScreens one page factory per section. The settings worker is made once here and
// captured by value as a shared_ptr, so it lives while any copy of the dictionary factory does;
// settings is captured by reference.
void registerWorkspaceScreens(MainScreens &screens, SettingsStore &settings, MainQueue &mainQueue)
{
    auto writer = std::make_shared<SettingsWorker>(mainQueue);
    screens.setScreen(SidebarSection::Dictionary, [&settings, writer](QWidget *parent) {
        return new DictionaryPage(settings, *writer, parent);
    });
    screens.setScreen(SidebarSection::Upload,
                      [](QWidget *parent) { return new UploadPage(parent); });
}

} // namespace sayvelo
