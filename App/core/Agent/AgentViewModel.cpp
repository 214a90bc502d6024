// The chat's turn driver over the conversations store and the agent loop.
#include "Agent/AgentViewModel.hpp"

#include "Cloud/BackendSelector.hpp"
#include "Cloud/CreditEstimator.hpp"

#include <PersistenceKit/ConversationsStore.hpp>
#include <PersistenceKit/PersistenceError.hpp>
#include <ReasoningKit/AgentOrchestrator.hpp>
#include <ReasoningKit/ReasoningError.hpp>
#include <ReasoningKit/ToolRegistry.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <Core/TaskAwaiters.hpp>
#include <Core/UnicodeText.hpp>
#include <Core/Uuid.hpp>

#include <algorithm>
#include <limits>
#include <exception>
#include <stop_token>
#include <utility>

namespace sayvelo {

/// The agent loop of one turn and the switch that stops reading it.
struct AgentViewModel::ActiveTurn {
    explicit ActiveTurn(AgentOrchestrator::Turn started) : turn(std::move(started)) {}

    /// Stops the loop (no further request or tool call) and the reading of its events.
    void cancel()
    {
        // The token ends the reader in `consumeTurn`, while `turn.cancel()` ends the loop that
        // feeds it: they are separate switches, and a cancel needs both.
        reading.request_stop();
        turn.cancel();
    }

    // `consumeTurn` points into this member through a shared pointer to the whole struct, so an
    // `ActiveTurn` must be owned by `shared_ptr`.
    AgentOrchestrator::Turn turn;
    std::stop_source reading;
};

/// How a turn ended, as its task saw it.
struct AgentViewModel::Finish {
    /// The description of the agent loop's failure.
    std::optional<std::string> failure;
    // Separates a silent stream from one that sent events without text; `finishTurn` shows a
    // different error for each.
    bool sawEvent = false;
    // The reply's text: deltas extend it, a non-empty `Final` replaces it, and the loop's final
    // text fills it when the stream left it empty.
    std::string accumulated;
    /// The description of a failed store write of the reply.
    std::optional<std::string> storeFailure;
    // Lets `finishTurn` report credits for Cloud Mode turns and none for the user's own key.
    bool viaProductCloud = false;
};

namespace {

// Stands until the first message is sent, whose opening characters then replace it.
constexpr const char *kNewChatTitle = "New chat";
constexpr const char *kNoResponse =
    "Provider returned no response. Check API key, model, and network.";
constexpr const char *kEmptyResponse = "Provider returned an empty response.";

// The failure's text for the user where it has one, else its general description.
std::string describe(const std::exception &error)
{
    if (const auto *reasoning = dynamic_cast<const ReasoningError *>(&error)) {
        return reasoning->errorDescription();
    }
    if (const auto *persistence = dynamic_cast<const PersistenceError *>(&error)) {
        return persistence->userMessage();
    }
    return error.what();
}

ReasoningMessage::Role reasoningRole(AgentMessage::Role role)
{
    switch (role) {
    case AgentMessage::Role::System:
        return ReasoningMessage::Role::System;
    case AgentMessage::Role::User:
        return ReasoningMessage::Role::User;
    case AgentMessage::Role::Assistant:
        return ReasoningMessage::Role::Assistant;
    case AgentMessage::Role::Tool:
        return ReasoningMessage::Role::Tool;
    }
    SAYVELO_UNREACHABLE("unknown message role");
}

// Builds the record without storing it. The caller appends it and goes on with the copy the store
// returns.
AgentMessage newMessage(const std::string &conversationID, AgentMessage::Role role,
                        std::string content, Instant now)
{
    AgentMessage message;
    message.id = Uuid::random().uppercaseString();
    message.conversationID = conversationID;
    message.role = role;
    message.content = std::move(content);
    message.createdAt = now;
    return message;
}

// Resets the flag when the routine that set it ends, whichever way.
class FlagReset {
public:
    // In `send` this object lives in the coroutine's frame, so the flag also drops when a
    // suspended send is destroyed with its task. The flag must outlive the object, which keeps a
    // reference to it.
    explicit FlagReset(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagReset() { m_flag = false; }
    FlagReset(const FlagReset &) = delete;
    FlagReset &operator=(const FlagReset &) = delete;

private:
    bool &m_flag;
};

} // namespace

std::string AgentViewModel::State::description() const
{
    switch (m_kind) {
    case Kind::Idle:
        return "idle";
    case Kind::Streaming:
        return "streaming";
    case Kind::Error:
        return "error(" + m_message + ")";
    }
    SAYVELO_UNREACHABLE("unknown chat state");
}

const std::string &AgentViewModel::systemPrompt()
{
    static const std::string prompt =
        "You are the Sayvelo assistant. Keep replies short and actionable.\n"
        "\n"
        "You have tools to search the user's notes, save a new note, and list\n"
        "recent dictations. Call a tool when it will clearly help; otherwise\n"
        "answer directly.";
    return prompt;
}

AgentViewModel::AgentViewModel(SettingsStore &settings, ConversationsStore &conversations,
                               std::shared_ptr<ToolRegistry> tools,
                               const BackendSelector &backends, ChatClientMaker makeClient,
                               Runtime runtime)
    : m_log(Log::make("AgentViewModel")), m_settings(settings), m_conversations(conversations),
      m_tools(std::move(tools)), m_backends(backends), m_makeClient(std::move(makeClient)),
      m_pool(runtime.pool), m_mainQueue(runtime.mainQueue), m_clock(runtime.clock)
{
}

AgentViewModel::~AgentViewModel()
{
    // Stopped first, so the turn's thread is quick to join when its task goes.
    if (m_currentTurn) {
        m_currentTurn->cancel();
    }
}

void AgentViewModel::setDraft(std::string draft)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (draft == m_draft) {
        return;
    }
    m_draft = std::move(draft);
    notify(Change::Draft);
}

AgentViewModel::ObserverId AgentViewModel::addObserver(std::function<void(Change)> observer)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_observers.add(std::move(observer));
}

void AgentViewModel::removeObserver(ObserverId id)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_observers.remove(id);
}

void AgentViewModel::run(Task<void> routine)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Started before it is stored: a routine that prunes the list may move its elements.
    routine.start();
    m_routines.push_back(std::move(routine));
    // Run after the push, so a routine that ended inside `start()` is dropped at once instead of
    // waiting for the next call.
    pruneFinishedRoutines();
}

bool AgentViewModel::hasRunningWorkForTesting() const
{
    const auto running = [](const Task<void> &task) { return task.isValid() && !task.isDone(); };
    return (m_currentTurnTask && running(*m_currentTurnTask)) ||
           std::any_of(m_retiredTurnTasks.begin(), m_retiredTurnTasks.end(), running) ||
           std::any_of(m_routines.begin(), m_routines.end(), running);
}

// Reads provider and model from the settings, saves a fresh record on the pool, then shows what
// the store returned. A turn still streaming is not cancelled here: its placeholder is no longer
// in the list, so its text goes to the store alone.
Task<void> AgentViewModel::startNewConversation()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    auto readSettings = [&settings = m_settings] {
        return std::pair(settings.get(SettingKeys::reasoningProvider()),
                         settings.get(SettingKeys::reasoningModel()));
    };
    auto [provider, model] = co_await runOnPool(m_pool, m_mainQueue, std::move(readSettings));
    AgentConversation record;
    record.id = Uuid::random().uppercaseString();
    record.title = kNewChatTitle;
    record.provider = std::move(provider);
    record.model = std::move(model);
    record.createdAt = m_clock.now();
    record.updatedAt = record.createdAt;
    try {
        // The lambda takes the store by reference and the record by value, so the pool's thread
        // touches no member of this model.
        auto save = [&store = m_conversations, record] { return store.save(record); };
        auto saved = co_await runOnPool(m_pool, m_mainQueue, std::move(save));
        setConversation(std::move(saved));
        // Reached after a successful save, so a failed one leaves the old chat on screen. An
        // already empty list sends no notification.
        if (!m_messages.empty()) {
            m_messages.clear();
            notify(Change::Messages);
        }
    } catch (const std::exception &error) {
        const auto text = describe(error);
        m_log->error("couldn't create conversation: {}", Private{text});
        setState(State::error(text));
    }
}

Task<void> AgentViewModel::send()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    const auto trimmed = unicode::trimmed(m_draft);
    // The streaming state refuses a send once a reply is under way; `m_sendInProgress` covers the
    // awaits before that, when the state may still read idle. An error state does not refuse, so
    // the user can try again.
    if (trimmed.empty() || m_state.is(State::Kind::Streaming) || m_sendInProgress) {
        m_log->info("agent.send guard tripped trimmed.isEmpty={} state={}", trimmed.empty(),
                    m_sendInProgress ? std::string("starting") : m_state.description());
        co_return;
    }
    // Set after the guard: a refused send must not lower the flag of the send that is still
    // starting.
    FlagReset sending(m_sendInProgress);
    // A count is compared instead of a flag, so nobody has to reset it: if it is 3 here and
    // `cancelTurn` makes it 4 during an await, `cancelled()` is true for this send and false for
    // the next.
    const auto cancelsAtStart = m_cancelCount;
    const auto cancelled = [this, cancelsAtStart] { return m_cancelCount != cancelsAtStart; };
    m_log->info("agent.send begin chars={}", unicode::graphemeCount(trimmed));
    // `finishTurn` leaves early on an error without clearing the usage, so an old report must go
    // here or it could be charged to this turn.
    m_pendingTurnUsage.reset();

    if (!m_conversation) {
        co_await startNewConversation();
        // `startNewConversation` reports a failed save through the state and does not throw, so a
        // conversation that is still missing is the sign of failure.
        if (!m_conversation) {
            m_log->error("agent.send: no conversation after startNewConversation");
            co_return;
        }
    }
    // Copied because `m_conversation` can be replaced while this routine waits; the message, the
    // placeholder and the request must all stay with the conversation the send began in.
    const std::string conversationID = m_conversation->id;
    const std::string model = m_conversation->model;

    if (m_messages.empty()) {
        auto titled = *m_conversation;
        // The first message names the conversation. The cut counts graphemes, so a title of 40
        // never splits an accented letter or an emoji; a shorter message is used whole.
        titled.title = unicode::graphemePrefix(trimmed, kTitleCharacters);
        try {
            auto save = [&store = m_conversations, titled] { return store.save(titled); };
            auto saved = co_await runOnPool(m_pool, m_mainQueue, std::move(save));
            setConversation(std::move(saved));
        } catch (const std::exception &error) {
            // The untitled conversation is stored already; dropping it here would make the
            // next send open another one and clear the chat on screen.
            m_log->error("couldn't title conversation: {}", Private{describe(error)});
        }
    }

    try {
        // The user's message is stored before it is shown, and the draft is cleared last, so a
        // failed append leaves the text in the composer for another try.
        auto append = [&store = m_conversations,
                       message = newMessage(conversationID, AgentMessage::Role::User, trimmed,
                                            m_clock.now())] { return store.append(message); };
        auto stored = co_await runOnPool(m_pool, m_mainQueue, std::move(append));
        m_messages.push_back(std::move(stored));
        notify(Change::Messages);
        setDraft({});
    } catch (const std::exception &error) {
        setState(State::error(describe(error)));
        co_return;
    }

    auto resolved = co_await resolveReasoner();
    // `cancelTurn` has already set idle, and going on would overwrite that with streaming or an
    // error. The user's message stays stored without a reply.
    if (cancelled()) {
        co_return;
    }
    if (!resolved) {
        // Read for the wording of the error alone; the choice itself was made in
        // `resolveReasoner`.
        auto readProvider = [&settings = m_settings] {
            return settings.get(SettingKeys::reasoningProvider());
        };
        const auto provider = co_await runOnPool(m_pool, m_mainQueue, std::move(readProvider));
        m_log->error("agent.send: reasoner not resolved provider={} — likely missing API key",
                     provider);
        setState(State::error("No API key set for the " + provider +
                              " provider. Open Settings → LLMs."));
        co_return;
    }
    m_log->info("agent.send reasoner resolved type={} model={}", resolved->reasoner->name(), model);
    // Set before the placeholder is stored, so the composer shows the reply as running during that
    // write and a cancel can already reach it.
    setState(State::streaming());

    AgentMessage placeholder;
    try {
        // The empty assistant row is stored up front to give `consumeTurn` an id whose content it
        // can update later.
        auto append = [&store = m_conversations,
                       message = newMessage(conversationID, AgentMessage::Role::Assistant, {},
                                            m_clock.now())] { return store.append(message); };
        placeholder = co_await runOnPool(m_pool, m_mainQueue, std::move(append));
    } catch (const std::exception &error) {
        if (!cancelled()) {
            setState(State::error(describe(error)));
        }
        co_return;
    }
    // Added even after a cancel, because the store already holds the row and the list should match
    // it.
    m_messages.push_back(placeholder);
    notify(Change::Messages);
    if (cancelled()) {
        co_return;
    }

    std::vector<ReasoningMessage> history;
    // The placeholder was just pushed, so the list is not empty and the subtraction cannot wrap
    // below zero.
    history.reserve(m_messages.size() - 1);
    // Stops one short of the end to leave out the empty placeholder: with one user message and the
    // placeholder, the history holds one entry.
    for (auto message = m_messages.begin(); message + 1 != m_messages.end(); ++message) {
        history.push_back({reasoningRole(message->role), message->content, message->toolCallID,
                           message->toolName, {}});
    }
    AgentOrchestrator orchestrator(resolved->reasoner, m_tools, kMaximumToolHops);
    auto active = std::make_shared<ActiveTurn>(orchestrator.run(
        model, systemPrompt(), std::move(history), kTemperature, kMaximumTokens));

    // A turn still running here lost its state to an error; it must not stream on beside this one.
    if (m_currentTurn) {
        // Done by hand and not through `cancelTurn`, which would raise `m_cancelCount` and set
        // idle while this send is about to stream.
        m_currentTurn->cancel();
    }
    if (m_currentTurnTask) {
        // The older task is moved aside, not destroyed, so it can still write its partial reply.
        m_retiredTurnTasks.push_back(std::move(*m_currentTurnTask));
    }
    // From here the older turn's number no longer matches, so its `consumeTurn` drops further
    // events and leaves the state alone.
    const auto generation = ++m_turnGeneration;
    // Set before the task starts, since `consumeTurn` resets this pointer when it ends; setting it
    // afterwards could leave a finished turn looking current.
    m_currentTurn = active;
    m_currentTurnTask.emplace(
        consumeTurn(std::move(active), placeholder.id, generation, resolved->viaProductCloud));
    m_currentTurnTask->start();
    pruneFinishedRoutines();
}

void AgentViewModel::cancelTurn()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Two counters for two phases: the generation detaches a turn that is already running, the
    // cancel count stops a send that has not created its turn yet. The generation goes up before
    // the loop is stopped, so an event still arriving is discarded.
    ++m_turnGeneration;
    ++m_cancelCount;
    if (m_currentTurn) {
        m_currentTurn->cancel();
        // Gives up this model's share; `consumeTurn` holds its own and keeps the turn alive until
        // it has finished with it.
        m_currentTurn.reset();
    }
    // Kept until it has stored the partial reply.
    if (m_currentTurnTask) {
        m_retiredTurnTasks.push_back(std::move(*m_currentTurnTask));
        m_currentTurnTask.reset();
    }
    // Runs even when no turn was active, so a cancel also clears an error from the banner.
    setState(State::idle());
}

// Asks the backends on the pool, the cloud first and the local one when the cloud offers none,
// then builds the client back on the main queue. The flag beside the choice records which of the
// two won, and an empty result means neither was available.
Task<std::optional<AgentViewModel::ResolvedReasoner>> AgentViewModel::resolveReasoner()
{
    auto choose = [&backends = m_backends]() -> std::optional<std::pair<ChatClientChoice, bool>> {
        if (auto cloud = backends.cloudReasoner()) {
            return std::pair(std::move(*cloud), true);
        }
        if (auto local = backends.localReasoner()) {
            return std::pair(std::move(*local), false);
        }
        return std::nullopt;
    };
    auto choice = co_await runOnPool(m_pool, m_mainQueue, std::move(choose));
    if (!choice) {
        co_return std::nullopt;
    }
    co_return ResolvedReasoner{m_makeClient(choice->first), choice->second};
}

// Follows one turn in three steps: read its events, wait for its final text, store the reply. The
// arguments are taken by value because this coroutine outlives the `send` that created it, whose
// locals are gone by then.
Task<void> AgentViewModel::consumeTurn(std::shared_ptr<ActiveTurn> active,
                                       std::string placeholderID, std::uint64_t generation,
                                       bool viaProductCloud)
{
    Finish finish;
    finish.viaProductCloud = viaProductCloud;
    {
        // This pointer shares ownership of the whole `ActiveTurn` but points at its channel, so
        // the channel cannot vanish while the reader waits on it.
        std::shared_ptr<Channel<ReasoningStreamEvent>> events(active, &active->turn.events());
        ChannelReader<ReasoningStreamEvent> reader(std::move(events), m_mainQueue,
                                                   active->reading.get_token());
        while (auto event = co_await reader.next()) {
            // A cancel may cross an event already on its way: it is neither shown nor stored.
            if (generation != m_turnGeneration) {
                // Leaves the loop and not the routine, so the text gathered so far is still stored
                // below.
                break;
            }
            finish.sawEvent = true;
            handleStreamEvent(*event, placeholderID, finish.accumulated);
        }
    }

    std::optional<std::string> finalText;
    try {
        // `get()` blocks until the loop has ended, hence the pool. A failure of the loop surfaces
        // here as an exception and is kept for `finishTurn`.
        auto wait = [active] { return active->turn.finalText().get(); };
        finalText = co_await runOnPool(m_pool, m_mainQueue, std::move(wait));
    } catch (const std::exception &error) {
        finish.failure = describe(error);
    }
    // A cancelled turn keeps exactly what the chat shows.
    if (generation == m_turnGeneration && finish.accumulated.empty() && finalText &&
        !finalText->empty()) {
        finish.accumulated = *finalText;
    }

    try {
        // Runs for failed and cancelled turns too, which keeps their partial text. The row is
        // found by id, so it is written even when another conversation is on screen.
        auto store = [&conversations = m_conversations, placeholderID,
                      content = finish.accumulated] {
            conversations.updateContent(placeholderID, content, std::nullopt);
        };
        co_await runOnPool(m_pool, m_mainQueue, std::move(store));
    } catch (const std::exception &error) {
        finish.storeFailure = describe(error);
        m_log->error("agent.send: couldn't store the reply: {}", Private{*finish.storeFailure});
    }
    // Cancelled or replaced meanwhile: the state belongs to whatever came after.
    if (generation != m_turnGeneration) {
        co_return;
    }
    // `m_currentTurnTask` is left in place: it is the task running this code and must not destroy
    // itself. The next send or cancel moves it to the retired list.
    m_currentTurn.reset();
    finishTurn(finish);
}

void AgentViewModel::handleStreamEvent(const ReasoningStreamEvent &event,
                                       const std::string &placeholderID, std::string &accumulated)
{
    switch (event.kind()) {
    case ReasoningStreamEvent::Kind::Delta:
        accumulated += event.asDelta()->text;
        updatePlaceholder(placeholderID, accumulated);
        return;
    case ReasoningStreamEvent::Kind::ToolCall:
        m_log->info("agent requested tool: {}", event.asToolCall()->name);
        return;
    case ReasoningStreamEvent::Kind::Final:
        // A non-empty final message is the whole reply and replaces the deltas; an empty one
        // leaves them as they are.
        if (!event.asFinal()->message.empty()) {
            accumulated = event.asFinal()->message;
        }
        updatePlaceholder(placeholderID, accumulated);
        return;
    case ReasoningStreamEvent::Kind::Usage:
        // Each report overwrites the one before: after (100, 20) and then (300, 50), the credits
        // are worked out from 300 in and 50 out.
        m_pendingTurnUsage.emplace(event.asUsage()->inputTokens, event.asUsage()->outputTokens);
        return;
    }
    SAYVELO_UNREACHABLE("unknown stream event");
}

void AgentViewModel::updatePlaceholder(const std::string &placeholderID, const std::string &content)
{
    // Gone when a new conversation was opened meanwhile.
    const auto found = std::find_if(m_messages.begin(), m_messages.end(),
                                    [&](const AgentMessage &m) { return m.id == placeholderID; });
    // A `Final` that repeats the streamed text changes nothing, so observers are not told twice.
    if (found == m_messages.end() || found->content == content) {
        return;
    }
    found->content = content;
    notify(Change::Messages);
}

// Turns the outcome into one state, the first match winning. The loop's failure is tested first,
// since a failed loop may also have sent no events and its own text says more than the general
// one. These error exits come before the credit report, so such turns report none.
void AgentViewModel::finishTurn(const Finish &finish)
{
    if (finish.failure) {
        m_log->error("agent.send: reasoner failed — {}", *finish.failure);
        setState(State::error(*finish.failure));
        return;
    }
    if (!finish.sawEvent) {
        m_log->error("agent.send: stream ended with zero events — reasoner request likely "
                     "failed silently");
        setState(State::error(kNoResponse));
        return;
    }
    if (finish.accumulated.empty()) {
        m_log->error("agent.send: stream returned events but no text content");
        setState(State::error(kEmptyResponse));
        return;
    }
    m_log->info("agent.send done chars={}", unicode::graphemeCount(finish.accumulated));
    // The reply is on screen but not kept: saying so beats a quiet loss.
    setState(finish.storeFailure ? State::error(*finish.storeFailure) : State::idle());
    // The request was made and paid for either way.
    if (m_pendingTurnUsage && finish.viaProductCloud && m_onCloudRequestCompleted) {
        const std::int64_t credits = CreditEstimator::chatCredits(m_pendingTurnUsage->first,
                                                                  m_pendingTurnUsage->second);
        // The estimate is 64-bit and the callback takes an `int`, so it is capped before the cast
        // to keep a huge value from wrapping.
        m_onCloudRequestCompleted(
            static_cast<int>(std::min<std::int64_t>(credits, std::numeric_limits<int>::max())));
    }
    m_pendingTurnUsage.reset();
}

void AgentViewModel::setState(State state)
{
    // The comparison covers the error text as well: a second error with other words is announced,
    // the same one again is not.
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    notify(Change::State);
}

void AgentViewModel::setConversation(std::optional<AgentConversation> conversation)
{
    if (conversation == m_conversation) {
        return;
    }
    m_conversation = std::move(conversation);
    notify(Change::Conversation);
}

void AgentViewModel::notify(Change change)
{
    m_observers.notify(change);
}

void AgentViewModel::pruneFinishedRoutines()
{
    // A task that was moved from is no longer valid and counts as finished. Running tasks stay,
    // because erasing one would destroy its routine midway.
    const auto finished = [](const Task<void> &task) { return !task.isValid() || task.isDone(); };
    std::erase_if(m_retiredTurnTasks, finished);
    std::erase_if(m_routines, finished);
}

} // namespace sayvelo
