// The Home screen over the environment.
#include "Home/HomeDashboardFactory.hpp"

#include "Home/HomeDashboardView.hpp"
#include "Main/MainScreens.hpp"

#include <App/AppEnvironment.hpp>
#include <Home/HomeData.hpp>

#include <Core/Clock.hpp>
#include <Core/ThreadPool.hpp>

namespace sayvelo {

// Stores a builder that makes a fresh data source and view on each call, so nothing is shared
// between pages but the services. The environment is captured by reference and the control by
// pointer, so both must outlive the registered builder as well as the pages.
void registerHomeScreen(MainScreens &screens, AppEnvironment &env, DictationControl *dictation)
{
    screens.setScreen(SidebarSection::Home, [&env, dictation](QWidget *parent) -> QWidget * {
        Clock &clock = env.clock();
        auto data = std::make_shared<StoreHomeData>(env.transcriptionsStore(), env.database(),
                                                    env.settings(), clock);
        return new HomeDashboardView(std::move(data), env.pool(), env.mainQueue(), clock,
                                     dictation, parent);
    });
}

} // namespace sayvelo
