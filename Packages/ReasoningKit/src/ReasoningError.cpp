// The reasoning layer's error and its user-facing texts.
#include "ReasoningKit/ReasoningError.hpp"

#include <Core/Assert.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace sayvelo {
namespace {

// Builds the errors of the reasoning layer and renders each in two forms. The named factories fill
// in the fields their kind uses and leave status at 0 and the delay empty otherwise. The
// constructor runs `describe` once and stores the user-facing sentence, which `errorDescription`
// hands out, while `debugDescription` formats the raw fields on demand. A new kind needs a case in
// both switches, because falling out of either one reaches the unreachable marker.
std::string describe(ReasoningError::Kind kind, const std::string &text, std::int64_t status,
                     std::optional<double> retryAfter)
{
    using Kind = ReasoningError::Kind;
    switch (kind) {
    case Kind::NotConfigured:
        return "No API key configured for " + text + ". Open Settings → LLMs.";
    case Kind::BadRequest:
        return "Bad request: " + text;
    case Kind::Auth:
        return "Authentication failed: " + text + ". Check your API key in Settings → LLMs.";
    case Kind::RateLimited: {
        // The provider's message brings its own leading space, so an empty one leaves no trailing
        // blank.
        const std::string explanation = text.empty() ? std::string() : " " + text;
        if (!retryAfter) {
            return "Rate limited by the provider." + explanation;
        }
        // Values that do not fit a whole number of seconds are described without a delay.
        const double seconds = std::trunc(*retryAfter);
        // The bounds lie just inside the range of a signed 64-bit integer (about 9.22e18), which
        // keeps the cast below defined. NaN and infinity are caught by the finiteness test.
        if (!std::isfinite(seconds) || seconds < -9.2e18 || seconds > 9.2e18) {
            return "Rate limited by the provider." + explanation;
        }
        return fmt::format("Rate limited. Try again in {}s.{}", static_cast<std::int64_t>(seconds),
                           explanation);
    }
    case Kind::Decoding:
        return "Couldn't parse provider response: " + text;
    case Kind::Network:
        return "Network error: " + text;
    case Kind::Provider:
        return fmt::format("Provider error (HTTP {}): {}", status, text);
    case Kind::Cancelled:
        return "Request cancelled.";
    case Kind::OutputLimit:
        return "The answer was cut off at the output token limit.";
    }
    SAYVELO_UNREACHABLE("unknown reasoning error kind");
}

} // namespace

// `describe` reads the members and not the parameters, since `text` has been moved from by then.
// The description member therefore has to be declared after the four it is built from, as members
// are initialised in declaration order.
ReasoningError::ReasoningError(Kind kind, std::string text, std::int64_t status,
                               std::optional<double> retryAfter)
    : m_kind(kind), m_text(std::move(text)), m_status(status), m_retryAfter(retryAfter),
      m_description(describe(m_kind, m_text, m_status, m_retryAfter))
{
}

ReasoningError ReasoningError::notConfigured(std::string provider)
{
    return {Kind::NotConfigured, std::move(provider), 0, std::nullopt};
}
ReasoningError ReasoningError::badRequest(std::string reason)
{
    return {Kind::BadRequest, std::move(reason), 0, std::nullopt};
}
ReasoningError ReasoningError::auth(std::string reason)
{
    return {Kind::Auth, std::move(reason), 0, std::nullopt};
}
// The delay is in seconds, and either argument may be absent: no delay drops the "Try again" part,
// an empty message drops the explanation.
ReasoningError ReasoningError::rateLimited(std::optional<double> retryAfter, std::string message)
{
    return {Kind::RateLimited, std::move(message), 0, retryAfter};
}
ReasoningError ReasoningError::decoding(std::string reason)
{
    return {Kind::Decoding, std::move(reason), 0, std::nullopt};
}
ReasoningError ReasoningError::network(std::string reason)
{
    return {Kind::Network, std::move(reason), 0, std::nullopt};
}
// Failures that have no HTTP response behind them, such as those from `mapFailure`, pass status 0.
ReasoningError ReasoningError::provider(std::int64_t status, std::string message)
{
    return {Kind::Provider, std::move(message), status, std::nullopt};
}
ReasoningError ReasoningError::cancelled()
{
    return {Kind::Cancelled, {}, 0, std::nullopt};
}
ReasoningError ReasoningError::outputLimit()
{
    return {Kind::OutputLimit, {}, 0, std::nullopt};
}

std::string ReasoningError::errorDescription() const
{
    return m_description;
}

std::string ReasoningError::debugDescription() const
{
    switch (m_kind) {
    case Kind::NotConfigured:
        return fmt::format("notConfigured(provider: {})", m_text);
    case Kind::BadRequest:
        return fmt::format("badRequest(reason: {})", m_text);
    case Kind::Auth:
        return fmt::format("auth(reason: {})", m_text);
    case Kind::RateLimited: {
        // Unlike the user-facing text, the delay is printed untruncated, and a missing one shows
        // as "nil".
        const std::string delay =
            m_retryAfter ? fmt::format("{}", *m_retryAfter) : std::string("nil");
        return m_text.empty()
                   ? fmt::format("rateLimited(retryAfter: {})", delay)
                   : fmt::format("rateLimited(retryAfter: {}, message: {})", delay, m_text);
    }
    case Kind::Decoding:
        return fmt::format("decoding(reason: {})", m_text);
    case Kind::Network:
        return fmt::format("network(reason: {})", m_text);
    case Kind::Provider:
        return fmt::format("provider(status: {}, message: {})", m_status, m_text);
    case Kind::Cancelled:
        return "cancelled";
    case Kind::OutputLimit:
        return "outputLimit";
    }
    SAYVELO_UNREACHABLE("unknown reasoning error kind");
}

// The description is left out because it follows entirely from the four compared fields.
bool ReasoningError::operator==(const ReasoningError &other) const
{
    return m_kind == other.m_kind && m_text == other.m_text && m_status == other.m_status &&
           m_retryAfter == other.m_retryAfter;
}

} // namespace sayvelo
