// The transport's error value.
#include "TranscriptionKit/WebSocketError.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {
namespace {

// Builds the transport's error value, whose message is fixed at construction. The named factories
// pick a kind, the constructor has this helper compose the text once, and what() only hands out
// the stored string, valid while the error lives. A reason of "refused" gives "connectionFailed:
// refused"; the two kinds without a reason read as their bare name.
std::string describe(WebSocketError::Kind kind, const std::string &reason)
{
    switch (kind) {
    case WebSocketError::Kind::ConnectionFailed:
        return "connectionFailed: " + reason;
    case WebSocketError::Kind::SendFailed:
        return "sendFailed: " + reason;
    case WebSocketError::Kind::ClosedByPeer:
        return "closedByPeer";
    case WebSocketError::Kind::UnsupportedFrame:
        return "unsupportedFrame";
    }
    SAYVELO_UNREACHABLE("unknown WebSocketError kind");
}

} // namespace

// m_what is built from the other two members, so the class must declare it after them.
WebSocketError::WebSocketError(Kind kind, std::string reason)
    : m_kind(kind), m_reason(std::move(reason)), m_what(describe(m_kind, m_reason))
{
}

WebSocketError WebSocketError::connectionFailed(std::string reason)
{
    return WebSocketError(Kind::ConnectionFailed, std::move(reason));
}

WebSocketError WebSocketError::sendFailed(std::string reason)
{
    return WebSocketError(Kind::SendFailed, std::move(reason));
}

WebSocketError WebSocketError::closedByPeer()
{
    return WebSocketError(Kind::ClosedByPeer, {});
}

WebSocketError WebSocketError::unsupportedFrame()
{
    return WebSocketError(Kind::UnsupportedFrame, {});
}

const char *WebSocketError::what() const noexcept
{
    return m_what.c_str();
}

} // namespace sayvelo
