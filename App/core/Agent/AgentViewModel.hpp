// The agent chat's state and turn driver: one conversation, its messages and the streamed reply.
#pragma once

#include "Cloud/EngineChoice.hpp"
#include "Shell/ObserverList.hpp"

#include <PersistenceKit/AgentConversation.hpp>
#include <PersistenceKit/AgentMessage.hpp>

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/Task.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class AppClock;
class BackendSelector;
class ConversationsStore;
class MainQueue;
class Reasoner;
class ReasoningStreamEvent;
class SettingsStore;
class ThreadPool;
class ToolRegistry;

/// Opens a conversation, stores every message the user sends, runs one turn of the agent loop
/// per message with the chat client the settings choose (Cloud Mode's first, else the user's own
/// key) and streams the reply into `messages()` and the store. Its routines are tasks on the main
/// queue; blocking calls run on the pool. Only one turn starts at a time; cancelling a turn stops
/// the agent loop, keeps the partial reply on screen and in the store, and no later finish of
/// that turn touches the state again. Main thread only; owned by the chat screen's container.
/// Borrows every service it is given, which must outlive it.
class AgentViewModel {
public:
    /// Idle, streaming a reply, or an error whose text the chat shows in its banner.
    class State {
    public:
        enum class Kind { Idle, Streaming, Error };

        static State idle() { return State(Kind::Idle, {}); }
        static State streaming() { return State(Kind::Streaming, {}); }
        static State error(std::string message) { return State(Kind::Error, std::move(message)); }

        Kind kind() const { return m_kind; }
        bool is(Kind kind) const { return m_kind == kind; }
        /// The text of `Error`; empty otherwise.
        const std::string &message() const { return m_message; }
        /// "idle", "streaming" or "error(<text>)", for logs and test failures.
        std::string description() const;

        friend bool operator==(const State &, const State &) = default;

    private:
        State(Kind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}
        Kind m_kind;
        std::string m_message;
    };

    /// What an observer is told changed.
    enum class Change { State, Draft, Messages, Conversation };

    /// Builds the client of a choice (the application's engine factory).
    using ChatClientMaker = std::function<std::shared_ptr<const Reasoner>(const ChatClientChoice &)>;

    /// Where the routines run and what they read.
    struct Runtime {
        ThreadPool &pool;
        MainQueue &mainQueue;
        /// Stamps the records' creation times.
        const AppClock &clock;
    };

    static constexpr int kMaximumToolHops = 4;
    static constexpr double kTemperature = 0.3;
    static constexpr std::int64_t kMaximumTokens = 2048;
    static constexpr std::size_t kTitleCharacters = 40;
    /// The system prompt of every turn.
    static const std::string &systemPrompt();

    /// Stores nothing and starts nothing.
    AgentViewModel(SettingsStore &settings, ConversationsStore &conversations,
                   std::shared_ptr<ToolRegistry> tools, const BackendSelector &backends,
                   ChatClientMaker makeClient, Runtime runtime);
    /// Stops the running turn (its reply keeps what the store holds) and every routine.
    ~AgentViewModel();
    AgentViewModel(const AgentViewModel &) = delete;
    AgentViewModel &operator=(const AgentViewModel &) = delete;

    const State &state() const { return m_state; }
    /// The composer's text.
    const std::string &draft() const { return m_draft; }
    void setDraft(std::string draft);
    /// This conversation's messages as this model added them, oldest first.
    const std::vector<AgentMessage> &messages() const { return m_messages; }
    const std::optional<AgentConversation> &conversation() const { return m_conversation; }

    /// Called once per successful Cloud Mode turn that reported token usage, with the credits of
    /// its last usage report. Own-key turns cost no credits and report nothing.
    void setOnCloudRequestCompleted(std::function<void(int credits)> callback)
    {
        m_onCloudRequestCompleted = std::move(callback);
    }

    using ObserverId = ObserverList<Change>::Id;
    /// Called on the main thread whenever an observed value really changes.
    ObserverId addObserver(std::function<void(Change)> observer);
    void removeObserver(ObserverId id);

    /// Opens and stores a new conversation; the messages start empty. A failed save leaves the
    /// conversation as it was and shows the error. Never throws.
    Task<void> startNewConversation();
    /// Takes the draft as the user's message and starts a turn; returns once the turn's task runs
    /// (or the send stopped). Ignored for a blank draft, while a reply streams and while another
    /// send is still starting. Never throws.
    Task<void> send();
    /// Stops the running turn and returns to idle.
    void cancelTurn();

    /// Starts `routine` and keeps it until it ends or this model goes: the screen's sends and
    /// conversation starts run this way, so none outlives the model it works on.
    void run(Task<void> routine);

    /// Whether a turn's routine or a send is still running.
    bool hasRunningWorkForTesting() const;

private:
    struct ActiveTurn;
    struct ResolvedReasoner {
        std::shared_ptr<const Reasoner> reasoner;
        /// Cloud Mode's client, whose requests cost credits.
        bool viaProductCloud = false;
    };

    Task<void> consumeTurn(std::shared_ptr<ActiveTurn> turn, std::string placeholderID,
                           std::uint64_t generation, bool viaProductCloud);
    void handleStreamEvent(const ReasoningStreamEvent &event, const std::string &placeholderID,
                           std::string &accumulated);
    struct Finish;
    void finishTurn(const Finish &finish);
    Task<std::optional<ResolvedReasoner>> resolveReasoner();
    void updatePlaceholder(const std::string &placeholderID, const std::string &content);

    void setState(State state);
    void setConversation(std::optional<AgentConversation> conversation);
    void notify(Change change);
    void pruneFinishedRoutines();

    SAYVELO_THREAD_CHECKER(m_threadChecker);
    const Logger m_log;
    SettingsStore &m_settings;
    ConversationsStore &m_conversations;
    const std::shared_ptr<ToolRegistry> m_tools;
    const BackendSelector &m_backends;
    const ChatClientMaker m_makeClient;
    ThreadPool &m_pool;
    MainQueue &m_mainQueue;
    const AppClock &m_clock;

    State m_state = State::idle();
    std::string m_draft;
    std::vector<AgentMessage> m_messages;
    std::optional<AgentConversation> m_conversation;
    std::function<void(int)> m_onCloudRequestCompleted;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_pendingTurnUsage;
    ObserverList<Change> m_observers;

    // A send between its guard and its turn: a second send is refused meanwhile.
    bool m_sendInProgress = false;
    // Raised by every cancel, so a send that is still starting its turn gives up.
    std::uint64_t m_cancelCount = 0;
    // Raised by every new turn and every cancel: a turn finishes only while it still matches.
    std::uint64_t m_turnGeneration = 0;
    std::shared_ptr<ActiveTurn> m_currentTurn;
    // Last, so they end before anything they use: the current turn's task, cancelled turns that
    // are storing their partial reply, and the screen's routines.
    std::optional<Task<void>> m_currentTurnTask;
    std::vector<Task<void>> m_retiredTurnTasks;
    std::vector<Task<void>> m_routines;
};

} // namespace sayvelo
