// The agent loop.
#include "ReasoningKit/AgentOrchestrator.hpp"

#include "ReasoningKit/ReasoningError.hpp"

#include <exception>
#include <system_error>

namespace sayvelo {
namespace {

struct TurnInput {
    std::shared_ptr<const Reasoner> reasoner;
    std::shared_ptr<ToolRegistry> tools;
    int maxToolHops = 0;
    std::string model;
    std::optional<std::string> system;
    std::vector<ReasoningMessage> messages;
    std::optional<double> temperature;
    std::optional<std::int64_t> maxTokens;
};

std::string describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ReasoningError &reasoning) {
        return reasoning.errorDescription();
    } catch (const std::exception &other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

// Ends a failed turn: the warning the chat shows (set apart from text the hop already gave),
// the end of the events, and the error for `finalText`.
[[noreturn]] void failTurn(Channel<ReasoningStreamEvent> &events, const std::string &hopText,
                           const std::exception_ptr &error)
{
    std::string warning = hopText.empty() ? "" : "\n\n";
    warning += "\u26A0\uFE0F " + describe(error);
    events.send(ReasoningStreamEvent::delta(std::move(warning)));
    events.close();
    std::rethrow_exception(error);
}

// The loop of one turn; returns the final text or throws the error that ended it. Every path
// leaves `events` closed.
std::string runTurn(TurnInput input, Channel<ReasoningStreamEvent> &events, std::stop_token stop)
{
    auto messages = std::move(input.messages);
    std::string finalText;
    for (int hop = 1; hop <= input.maxToolHops; ++hop) {
        ReasoningRequest request{
            input.model,       messages,        input.system, input.tools->describeForReasoner(),
            input.temperature, input.maxTokens, true};
        std::string text;
        std::vector<ReasoningStreamEvent::ToolCall> calls;
        try {
            if (stop.stop_requested()) {
                throw ReasoningError::cancelled();
            }
            auto stream = input.reasoner->stream(std::move(request));
            while (auto event = stream.next(stop)) {
                events.send(*event);
                if (const auto *delta = event->asDelta()) {
                    text += delta->text;
                } else if (const auto *call = event->asToolCall()) {
                    calls.push_back(*call);
                } else if (const auto *final = event->asFinal()) {
                    if (!final->message.empty()) {
                        text = final->message;
                    }
                    if (!final->toolCalls.empty()) {
                        calls = final->toolCalls;
                    }
                }
            }
            // `next` also returns nothing when the turn is cancelled; leaving the scope then
            // cancels the exchange.
            if (stop.stop_requested()) {
                throw ReasoningError::cancelled();
            }
        } catch (...) {
            failTurn(events, text, std::current_exception());
        }
        finalText = text;
        // The last hop's tool results could never reach the model, so its calls are not run.
        if (calls.empty() || hop == input.maxToolHops) {
            break;
        }
        // The calls ride on the assistant message: providers only accept a tool result whose
        // call appears earlier in the conversation.
        auto assistant = ReasoningMessage::assistant(text);
        assistant.toolCalls = calls;
        messages.push_back(std::move(assistant));
        for (const auto &call : calls) {
            if (stop.stop_requested()) {
                failTurn(events, text, std::make_exception_ptr(ReasoningError::cancelled()));
            }
            std::string result;
            try {
                result = input.tools->dispatch(call);
            } catch (...) {
                result = "tool error: " + describe(std::current_exception());
            }
            messages.push_back(
                {ReasoningMessage::Role::Tool, std::move(result), call.id, call.name, {}});
        }
    }
    events.close();
    return finalText;
}

} // namespace

AgentOrchestrator::AgentOrchestrator(std::shared_ptr<const Reasoner> reasoner,
                                     std::shared_ptr<ToolRegistry> tools, int maxToolHops)
    : m_reasoner(std::move(reasoner)), m_tools(std::move(tools)), m_maxToolHops(maxToolHops)
{
}

AgentOrchestrator::Turn::~Turn()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
    }
}

void AgentOrchestrator::Turn::cancel()
{
    m_thread.request_stop();
}

AgentOrchestrator::Turn AgentOrchestrator::run(std::string model, std::optional<std::string> system,
                                               std::vector<ReasoningMessage> messages,
                                               std::optional<double> temperature,
                                               std::optional<std::int64_t> maxTokens) const
{
    Turn turn;
    turn.m_events = std::make_shared<Channel<ReasoningStreamEvent>>();
    // Shared with the thread, so a turn whose thread the kernel refuses can still be ended.
    auto promise = std::make_shared<std::promise<std::string>>();
    turn.m_finalText = promise->get_future();
    TurnInput input{m_reasoner,       m_tools,           m_maxToolHops,
                    std::move(model), std::move(system), std::move(messages),
                    temperature,      maxTokens};
    auto body = [input = std::move(input), events = turn.m_events,
                 promise](std::stop_token stop) mutable {
        try {
            promise->set_value(runTurn(std::move(input), *events, stop));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
        events->close();
    };
    try {
        turn.m_thread = std::jthread(std::move(body));
    } catch (const std::system_error &error) {
        // It fails as a turn whose first request failed: the chat shows the warning and reads
        // the error from `finalText`.
        try {
            failTurn(*turn.m_events, {},
                     std::make_exception_ptr(ReasoningError::provider(0, error.what())));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    }
    return turn;
}

} // namespace sayvelo
