// Transport failures of the network layer.
#pragma once

#include <stdexcept>
#include <string>

namespace sayvelo {

/// A request that got no complete answer. An HTTP status of any value is not a `NetError`.
/// Plain value; any thread.
class NetError : public std::runtime_error {
public:
    enum class Kind {
        /// No connection, a broken transfer, a refused certificate: `what()` says which.
        Transport,
        /// Nothing moved for the request's idle time-out.
        TimedOut,
        /// The stop token was requested, or a body sink refused a piece.
        Cancelled,
        /// The peer answered with something that is not HTTP.
        NotHttp,
    };

    NetError(Kind kind, const std::string &description)
        : std::runtime_error(description), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace sayvelo
