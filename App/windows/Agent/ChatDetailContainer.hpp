// The Chat section's content: the chat screen over a view model of its own.
#pragma once

#include <QWidget>

#include <memory>

namespace sayvelo {

class AgentChatView;
class AgentViewModel;
class AppEnvironment;
class MainScreens;

/// Owns one view model for as long as the section is shown and fills the pane with its screen.
/// The model reports Cloud Mode credits to the composition root. Main thread only; owned by its
/// Qt parent (the detail pane).
class ChatDetailContainer : public QWidget {
    Q_OBJECT
public:
    ChatDetailContainer(std::unique_ptr<AgentViewModel> model, QWidget *parent = nullptr);
    /// The screen goes before the model it observes.
    ~ChatDetailContainer() override;

    AgentViewModel &viewModel() const { return *m_model; }
    AgentChatView *chatView() const { return m_view; }

private:
    std::unique_ptr<AgentViewModel> m_model;
    AgentChatView *m_view = nullptr;
};

/// A new view model over the environment: the three tools in a registry of its own, the settings,
/// the conversations store and the engine selection; no conversation yet.
std::unique_ptr<AgentViewModel> buildAgentViewModel(AppEnvironment &env);

/// Registers the Chat section's screen.
void registerChatScreen(MainScreens &screens, AppEnvironment &env);

} // namespace sayvelo
