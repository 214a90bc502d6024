// Controllers of the separate agent-chat and history windows, kept for the whole run.
#pragma once

#include <memory>

namespace sayvelo {

class AgentViewModel;
class AppEnvironment;
class AppWindow;
class TranscriptionsStore;

/// Holds the environment, an optional window and an optional chat view model; nothing opens
/// the window (the chat is reached through the main window). Main thread only; owned by the
/// `AppEnvironment`.
class AgentWindowController {
public:
    explicit AgentWindowController(AppEnvironment &env) : m_env(env) {}
    bool hasWindow() const { return m_window != nullptr; }

private:
    [[maybe_unused]] AppEnvironment &m_env;
    [[maybe_unused]] AppWindow *m_window = nullptr;
    [[maybe_unused]] std::shared_ptr<AgentViewModel> m_viewModel;
    [[maybe_unused]] bool m_toolsRegistered = false;
};

/// Holds the transcriptions store and an optional window; nothing opens the window (the history
/// is reached through the main window). Main thread only; owned by the `AppEnvironment`.
class HistoryWindowController {
public:
    explicit HistoryWindowController(TranscriptionsStore &store) : m_store(store) {}
    bool hasWindow() const { return m_window != nullptr; }

private:
    [[maybe_unused]] TranscriptionsStore &m_store;
    [[maybe_unused]] AppWindow *m_window = nullptr;
};

} // namespace sayvelo
