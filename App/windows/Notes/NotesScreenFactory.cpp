// The Notes page over the environment.
#include "Notes/NotesScreenFactory.hpp"

#include "Main/MainScreens.hpp"
#include "Notes/NotesView.hpp"

#include <App/AppEnvironment.hpp>

#include <Core/Clock.hpp>
#include <Core/ThreadPool.hpp>

namespace sayvelo {

// Builds the Notes page from the stores, indexer, pool, queue and clock of the environment, and
// registers a builder for it with the main window's screens.
QWidget *createNotesView(AppEnvironment &env, QWidget *parent)
{
    return new NotesView(env.notesStore(), env.foldersStore(), &env.semanticIndexer(),
                         env.pool(), env.mainQueue(), env.clock(), parent);
}

void registerNotesScreen(MainScreens &screens, AppEnvironment &env)
{
    // The builder holds `env` by reference, so `env` must outlive its calls.
    screens.setScreen(SidebarSection::Notes,
                      [&env](QWidget *parent) { return createNotesView(env, parent); });
}

} // namespace sayvelo
