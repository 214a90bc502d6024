// The Chat section over the environment.
#include "Agent/ChatDetailContainer.hpp"

#include "Agent/AgentChatView.hpp"
#include "Main/MainScreens.hpp"

#include <Agent/AgentTools.hpp>
#include <Agent/AgentViewModel.hpp>
#include <App/AppEnvironment.hpp>
#include <Cloud/BackendSelector.hpp>
#include <Dictation/DictationEngineFactory.hpp>
#include <Core/Clock.hpp>
#include <ReasoningKit/ToolRegistry.hpp>

#include <QVBoxLayout>

namespace sayvelo {

// Connects the Chat section to the app environment. The registered factory builds a view model
// from the environment's services on each call and gives it to a new container, which owns it
// while the view only borrows it. The factory and the completion callback hold the environment by
// reference, so it must outlive them.
ChatDetailContainer::ChatDetailContainer(std::unique_ptr<AgentViewModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    setObjectName(QStringLiteral("chatDetailContainer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new AgentChatView(*m_model, this);
    layout->addWidget(m_view);
}

ChatDetailContainer::~ChatDetailContainer()
{
    // Members are destroyed before the QWidget base deletes remaining children, so without this
    // the view would outlive the model it refers to.
    delete m_view;
}

std::unique_ptr<AgentViewModel> buildAgentViewModel(AppEnvironment &env)
{
    auto tools = std::make_shared<ToolRegistry>();
    // The tools are registered first because the local pointer is given up when the model is
    // built.
    tools->registerAll({AgentTools::searchNotes(env.hybridSearch()),
                        AgentTools::saveNote(env.notesStore(), env.semanticIndexer(), env.clock()),
                        AgentTools::listTranscriptions(env.transcriptionsStore())});
    auto model = std::make_unique<AgentViewModel>(
        env.settings(), env.conversationsStore(), std::move(tools), env.backendSelector(),
        [&engines = env.engines()](const ChatClientChoice &choice) {
            return engines.makeChatClient(choice);
        },
        AgentViewModel::Runtime{env.pool(), env.mainQueue(), env.clock()});
    model->setOnCloudRequestCompleted([&env](int credits) { env.handleCloudRequestCompleted(credits); });
    return model;
}

void registerChatScreen(MainScreens &screens, AppEnvironment &env)
{
    screens.setScreen(SidebarSection::Chat, [&env](QWidget *parent) -> QWidget * {
        return new ChatDetailContainer(buildAgentViewModel(env), parent);
    });
}

} // namespace sayvelo
