// Transport failures of the streaming HTTP client.
#pragma once

#include <stdexcept>
#include <string>

namespace sayvelo {

/// A request that got no complete answer: no connection, a broken transfer, a time-out or a
/// cancellation. An HTTP status is not an `HttpError`. Plain value.
class HttpError : public std::runtime_error {
public:
    enum class Kind { Transport, TimedOut, Cancelled };

    HttpError(Kind kind, const std::string &description)
        : std::runtime_error(description), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace sayvelo
