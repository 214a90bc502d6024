// Transport failures of the network layer.
#pragma once

#include <cstddef>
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
        /// Nothing moved for the request's idle time-out, or its deadline passed.
        TimedOut,
        /// The stop token was requested, or a body sink refused a piece.
        Cancelled,
        /// The peer answered with something that is not HTTP.
        NotHttp,
        /// The body, or one line of it, passed the request's body limit.
        TooLarge,
    };

    NetError(Kind kind, const std::string &description)
        : std::runtime_error(description), m_kind(kind)
    {
    }
    /// The failure of a read that would collect more than `limit` bytes.
    static NetError tooLarge(std::size_t limit)
    {
        return NetError(Kind::TooLarge, "The response is larger than the limit of " +
                                            std::to_string(limit) + " bytes.");
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace sayvelo
