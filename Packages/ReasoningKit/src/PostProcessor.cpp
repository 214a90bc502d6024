// Dictation clean-up under a time limit.
#include "ReasoningKit/PostProcessor.hpp"

#include "ReasoningKit/ReasoningError.hpp"

#include <Core/Log.hpp>
#include <Core/UnicodeText.hpp>

#include <algorithm>

namespace sayvelo {
namespace {

// Cleans up one dictated text by sending it to a reasoner at temperature zero and waiting for the
// reply no longer than the input's timeout. `process` builds the request, links the caller's stop
// and a clock timer to one stop source, and lets `collectReply` read the event stream under that
// token. The result is then sorted into unchanged, processed or failed. Handled exceptions end as
// a failed outcome carrying their text.
constexpr std::int64_t kMinimumMaxTokens = 256;

const Logger &log()
{
    static const Logger logger = Log::make("PostProcessor");
    return logger;
}

// Reads the reply until its first `final` (or its end). Returns nothing when `stop` ends the
// wait first; the reply's own failure propagates as its `ReasoningError`.
std::optional<std::string> collectReply(ReasoningEventStream &events, std::stop_token stop)
{
    std::string accumulated;
    while (auto event = events.next(stop)) {
        if (const auto *delta = event->asDelta()) {
            accumulated += delta->text;
        } else if (const auto *final = event->asFinal()) {
            // An empty final message means the deltas already hold the whole answer.
            return final->message.empty() ? accumulated : final->message;
        }
    }
    // `next` comes back empty both at the end of the reply and on a stop, so the token tells a
    // complete text from an abandoned one.
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    return accumulated;
}

} // namespace

PostProcessor::PostProcessor(Clock &clock) : m_clock(clock) {}

PostProcessor::Outcome PostProcessor::process(const Input &input, const Reasoner &reasoner,
                                              std::stop_token stop) const
{
    if (input.text.empty()) {
        return Outcome::unchanged();
    }
    // The token limit is twice the grapheme count with a floor of 256: 50 graphemes give 256, 300
    // give 600.
    ReasoningRequest request{
        .model = input.model,
        .messages = {ReasoningMessage::user(input.text)},
        .system = input.systemPrompt,
        .tools = {},
        .temperature = 0.0,
        .maxTokens = std::max<std::int64_t>(
            kMinimumMaxTokens, 2 * static_cast<std::int64_t>(unicode::graphemeCount(input.text))),
        .stream = false,
    };

    // Either the timer or the caller's stop ends the wait; both cancel the exchange.
    std::stop_source deadline;
    std::stop_callback forwardStop(stop, [&deadline] { deadline.request_stop(); });
    // The timer holds its own copy of the stop source, which shares the stop state, so it does not
    // depend on this frame.
    const auto timer = m_clock.schedule(std::chrono::duration_cast<Clock::Duration>(input.timeout),
                                        [source = deadline]() mutable { source.request_stop(); });

    std::optional<std::string> reply;
    std::string failure;
    try {
        // Leaving the try block destroys `events`, which stops the exchange.
        auto events = reasoner.stream(std::move(request));
        reply = collectReply(events, deadline.get_token());
        if (!reply) {
            failure = ReasoningError::cancelled().errorDescription();
        }
    } catch (const ReasoningError &error) {
        failure = error.errorDescription();
    } catch (const std::exception &error) {
        failure = error.what();
    }
    m_clock.cancel(timer);

    if (!reply) {
        log()->error("post-processing failed: {}", Private{failure});
        return Outcome::failed(failure);
    }
    auto cleaned = unicode::trimmed(*reply);
    // Composed and decomposed spellings count as the same text.
    if (cleaned.empty() || unicode::canonicallyEqual(cleaned, unicode::trimmed(input.text))) {
        return Outcome::unchanged();
    }
    return Outcome::processed(std::move(cleaned));
}

} // namespace sayvelo
