// One connection to a local server that stays open from one request to the next.
#pragma once

#include "NetKit/NetRequest.hpp"

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/Mutex.hpp>

#include <memory>
#include <stop_token>
#include <string>

namespace sayvelo {

/// A whole answer read over a `NetConnection`. Plain value.
struct NetReply {
    NetHead head;
    std::string body;
    /// Whether this answer came over a connection opened for it (the first request, or one
    /// after the server closed the previous connection).
    bool onNewConnection = false;
};

/// Sends requests one after the other over one kept-open connection, opening a new one only
/// when the server has closed it. For a server of ours whose cost grows with the connections it
/// serves. Any thread; serialises internally (a request waits for the one before). Owned by
/// whoever talks to that server; the clock measures idle time-outs and outlives it.
class NetConnection {
public:
    explicit NetConnection(Clock &clock);
    ~NetConnection();
    NetConnection(const NetConnection &) = delete;
    NetConnection &operator=(const NetConnection &) = delete;

    /// Sends `request` and reads its whole answer, whatever its status. Throws `NetError` like
    /// `NetClient::open`, and `NetError::Kind::TooLarge` for a body past the request's
    /// `bodyLimit`.
    NetReply send(const NetRequest &request, std::stop_token stop = {});

private:
    struct Handles;
    Mutex m_mutex;
    std::unique_ptr<Handles> m_handles SAYVELO_GUARDED_BY(m_mutex);
    Clock &m_clock;
};

} // namespace sayvelo
