// The consumer's end of one model exchange: its events in order, then its end or its error.
#pragma once

#include "ReasoningKit/ReasoningStreamEvent.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sayvelo {

/// Where the producer of an exchange puts its events. Confined to the producer thread; owned by
/// its `ReasoningEventStream`.
class ReasoningEventSink {
public:
    virtual ~ReasoningEventSink() = default;
    /// Appends `event` to the stream. Never waits for the consumer; nothing is dropped.
    virtual void yield(ReasoningStreamEvent event) = 0;
};

/// The events of one exchange, produced by one background thread into an unbounded buffer and
/// read by one consumer. The stream ends exactly once: normally, or with a `ReasoningError`.
/// Destroying the stream (or `cancel`) stops the exchange: the producer's stop token is
/// requested and the destructor waits for the producer thread, which the HTTP layer ends
/// promptly. Confined to the consumer thread; owned by whoever called `Reasoner::stream`.
class ReasoningEventStream {
public:
    /// The whole exchange. It runs on the stream's own thread, yields events into the sink and
    /// returns at the end of the reply; failing ends the stream with an error: when `stop` was
    /// requested with `cancelled`, a `ReasoningError` unchanged, an `HttpError` as `network`
    /// with its description, anything else as `provider` with status 0 and its `what()`.
    using Body = std::function<void(ReasoningEventSink &sink, std::stop_token stop)>;

    /// Starts `body` on a new thread and returns its stream at once. A thread the kernel refuses
    /// ends the stream as a failing body would, as `provider` with status 0.
    static ReasoningEventStream start(Body body);

    ReasoningEventStream(ReasoningEventStream &&) noexcept;
    ReasoningEventStream &operator=(ReasoningEventStream &&) noexcept;
    ~ReasoningEventStream();

    /// Blocks for the next event. Returns nothing when the stream has ended normally, or when
    /// `stop` is requested first (the stream stays usable). Throws the `ReasoningError` that
    /// ended the stream once every earlier event has been read.
    std::optional<ReasoningStreamEvent> next(std::stop_token stop = {});

    /// Asks the exchange to stop; a consumer that keeps reading then gets the events already
    /// buffered and then `cancelled`.
    void cancel();

private:
    struct State;
    explicit ReasoningEventStream(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace sayvelo
