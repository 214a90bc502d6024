// The event stream of one exchange: a producer thread, an unbounded channel and its consumer.
#include "ReasoningKit/ReasoningEventStream.hpp"

#include "ReasoningKit/HttpError.hpp"
#include "ReasoningKit/ReasoningError.hpp"

#include <Core/Channel.hpp>

#include <system_error>
#include <thread>

namespace sayvelo {
namespace {

// Runs the body of one exchange on its own thread and hands its events to the consumer through a
// channel. `start` launches the producer, whose sink sends into the channel, and `next` receives
// from it. However the body ends, the producer closes the channel: with nothing after a normal
// return, otherwise with an error that `mapFailure` has turned into a `ReasoningError`. Cancelling
// or destroying the stream asks the producer to stop.
class ChannelSink final : public ReasoningEventSink {
public:
    explicit ChannelSink(Channel<ReasoningStreamEvent> &channel) : m_channel(channel) {}
    void yield(ReasoningStreamEvent event) override { m_channel.send(std::move(event)); }

private:
    Channel<ReasoningStreamEvent> &m_channel;
};

ReasoningError mapFailure(std::exception_ptr failure, const std::stop_token &stop)
{
    // The stop is checked first, so whatever error a cancelled body throws on its way out is
    // reported as the cancel.
    if (stop.stop_requested()) {
        return ReasoningError::cancelled();
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ReasoningError &error) {
        return error;
    } catch (const HttpError &error) {
        return ReasoningError::network(error.what());
    } catch (const std::exception &error) {
        return ReasoningError::provider(0, error.what());
    } catch (...) {
        return ReasoningError::provider(0, "unknown error");
    }
}

} // namespace

struct ReasoningEventStream::State {
    // Shared with the producer thread, which may still be closing it while the consumer goes.
    std::shared_ptr<Channel<ReasoningStreamEvent>> channel =
        std::make_shared<Channel<ReasoningStreamEvent>>(BufferingPolicy::unbounded());
    std::jthread producer;
};

ReasoningEventStream ReasoningEventStream::start(Body body)
{
    auto state = std::make_unique<State>();
    auto produce = [channel = state->channel, body = std::move(body)](std::stop_token stop) {
        ChannelSink sink(*channel);
        try {
            body(sink, stop);
            // A body may also react to a stop by simply returning; that must not look like a
            // complete reply.
            channel->close(stop.stop_requested()
                               ? std::make_exception_ptr(ReasoningError::cancelled())
                               : nullptr);
        } catch (...) {
            channel->close(std::make_exception_ptr(mapFailure(std::current_exception(), stop)));
        }
    };
    try {
        state->producer = std::jthread(std::move(produce));
    } catch (const std::system_error &) {
        // The exchange fails as one whose body failed, so the consumer learns of it where it
        // learns of every other failure.
        state->channel->close(std::make_exception_ptr(mapFailure(std::current_exception(), {})));
    }
    return ReasoningEventStream(std::move(state));
}

ReasoningEventStream::ReasoningEventStream(std::unique_ptr<State> state) : m_state(std::move(state))
{
}

ReasoningEventStream::ReasoningEventStream(ReasoningEventStream &&) noexcept = default;
ReasoningEventStream &ReasoningEventStream::operator=(ReasoningEventStream &&) noexcept = default;

// A moved-from stream has no state to stop. Otherwise destroying the state afterwards joins the
// thread, so this waits until the body has returned.
ReasoningEventStream::~ReasoningEventStream()
{
    if (m_state) {
        m_state->producer.request_stop();
    }
}

// The token is passed to this one receive and is not linked to the producer's; `cancel` is what
// stops the exchange.
std::optional<ReasoningStreamEvent> ReasoningEventStream::next(std::stop_token stop)
{
    return m_state->channel->receive(stop);
}

// Has no effect when the thread could not be started, as an empty `jthread` has no stop state.
void ReasoningEventStream::cancel()
{
    m_state->producer.request_stop();
}

} // namespace sayvelo
