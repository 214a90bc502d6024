// The search sheet over the environment.
#include "Search/SearchSheetFactory.hpp"

#include "Main/MainScreens.hpp"

#include <App/AppEnvironment.hpp>
#include <Search/SearchServices.hpp>

#include <Core/Clock.hpp>
#include <Core/ThreadPool.hpp>

namespace sayvelo {

// Each sheet gets its own services object, shared with its controller. No locale is passed, so the
// sheet uses the default `LocaleSettings`. The parent owns the result.
CommandSearchSheet *createCommandSearchSheet(AppEnvironment &env, Clock &clock,
                                             CommandSearchSheet::Navigate navigate,
                                             std::function<void()> close, QWidget *parent)
{
    auto services =
        std::make_shared<StoreSearchServices>(env.hybridSearch(), env.transcriptionsStore());
    return new CommandSearchSheet(std::move(services), env.pool(), env.mainQueue(), clock,
                                  std::move(navigate), std::move(close), parent);
}

// The environment is captured by reference, so it must outlive the registered builder. The
// context's two callbacks are copied into each new sheet.
void registerSearchSheet(MainScreens &screens, AppEnvironment &env)
{
    screens.setSearchSheet([&env](const SearchSheetContext &context, QWidget *parent) -> QWidget * {
        return createCommandSearchSheet(env, env.clock(), context.navigate, context.close,
                                        parent);
    });
}

} // namespace sayvelo
