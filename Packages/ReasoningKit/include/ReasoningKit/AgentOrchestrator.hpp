// One turn of the agent chat: model requests, the tool calls they ask for, and their results.
#pragma once

#include "ReasoningKit/Reasoner.hpp"
#include "ReasoningKit/ReasoningMessage.hpp"
#include "ReasoningKit/ToolRegistry.hpp"

#include <Core/Channel.hpp>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sayvelo {

/// Runs agent turns: it sends the conversation with the registry's tools, passes every event
/// on, runs the requested tool calls, appends their results and asks again, until a reply asks
/// for no tools or `maxToolHops` requests have been made. Its fields never change; any thread.
/// The agent chat makes one per user turn.
class AgentOrchestrator {
public:
    /// One running turn. Destroying it cancels the turn and waits for its thread. Confined to
    /// the thread that reads it.
    class Turn {
    public:
        Turn(Turn &&) noexcept = default;
        Turn &operator=(Turn &&) noexcept = default;
        ~Turn();

        /// Every event of every hop in arrival order, plus one warning delta when the turn
        /// fails; closed when the turn ends. Unbounded, so a slow reader loses no answer text.
        Channel<ReasoningStreamEvent> &events() { return *m_events; }
        /// The last hop's text, or the error that ended the turn (thrown by `get()`).
        std::future<std::string> &finalText() { return m_finalText; }
        /// Stops the turn: the current model request ends, and no further tool call or request
        /// is made.
        void cancel();

    private:
        friend class AgentOrchestrator;
        Turn() = default;

        std::shared_ptr<Channel<ReasoningStreamEvent>> m_events;
        std::future<std::string> m_finalText;
        std::jthread m_thread;
    };

    AgentOrchestrator(std::shared_ptr<const Reasoner> reasoner, std::shared_ptr<ToolRegistry> tools,
                      int maxToolHops);

    /// Starts a turn on its own thread and returns at once. The arguments go into every request
    /// unchanged, except `messages`, which grows by the assistant's tool calls and their results.
    /// A thread the kernel refuses fails the turn as a failed request would (`provider`, status
    /// 0).
    Turn run(std::string model, std::optional<std::string> system,
             std::vector<ReasoningMessage> messages, std::optional<double> temperature,
             std::optional<std::int64_t> maxTokens) const;

private:
    std::shared_ptr<const Reasoner> m_reasoner;
    std::shared_ptr<ToolRegistry> m_tools;
    int m_maxToolHops;
};

} // namespace sayvelo
