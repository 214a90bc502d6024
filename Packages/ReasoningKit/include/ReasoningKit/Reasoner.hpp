// The interface every chat-model client implements.
#pragma once

#include "ReasoningKit/ReasoningEventStream.hpp"
#include "ReasoningKit/ReasoningRequest.hpp"

#include <string>

namespace sayvelo {

/// A chat-model client. Implementations are immutable values: any thread, and any number of
/// streams at once; callers usually hold them as `std::shared_ptr<const Reasoner>`.
///
/// The stream contract every client keeps:
/// - `stream` returns at once and never throws; the exchange runs on the stream's own thread.
/// - Events arrive in order; a consumer takes the answer text from `delta` events or from a
///   `final`, and tool calls from `toolCall` events or a `final`'s list (clients differ in
///   which they use; a reply may end without any `final`).
/// - A reply is complete only when the provider marks its end. A body that stops before that
///   ends with `network`, a reply cut at the output token limit with `outputLimit`, an error
///   the provider reports inside the stream with its own error; each after the deltas already
///   delivered and without a `final`, so a cut answer never passes for a whole one. A non-2xx
///   answer's error carries the message of its body.
/// - Every failure ends the stream with a `ReasoningError`; a client that needs an API key
///   ends with `notConfigured(name())` before sending anything when its key is empty.
/// - Destroying the stream cancels the exchange and closes its connection.
/// - To hand tool results back on the next request, put the calls on the assistant message
///   (`ReasoningMessage::toolCalls`) and answer each with a `Role::Tool` message carrying the
///   call's id in `toolCallID` and the tool's name in `toolName`.
class Reasoner {
public:
    virtual ~Reasoner() = default;

    /// The kind of client: "openai", "anthropic", "gemini" or "local".
    virtual std::string name() const = 0;

    /// Starts one exchange for `request`.
    virtual ReasoningEventStream stream(ReasoningRequest request) const = 0;
};

} // namespace sayvelo
