// Our client of the backend service's realtime channels: Phoenix channel protocol v1 over a
// WebSocket.
#pragma once

#include <TranscriptionKit/WebSocketTransport.hpp>

#include <Core/Clock.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

/// One database change as the realtime service reports it.
struct ChangeRecord {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Insert;
    /// The new row (insert, update); an empty object for a delete.
    nlohmann::json record = nlohmann::json::object();
    /// The old row (delete; the old row of an update is not used); an empty object otherwise.
    nlohmann::json oldRecord = nlohmann::json::object();
    /// When the change was committed.
    Instant commitTimestamp;
};

/// What a channel listens to: database changes of every kind on one table of the "public"
/// schema whose rows match one equality filter, such as "user_id=eq.6f1c...".
struct PostgresChangesFilter {
    std::string table;
    std::string filter;
};

/// The callbacks of one channel. They run on the client's reader thread, one at a time, in the
/// order the service sent the frames, and must not call back into the channel.
struct RealtimeChannelHandlers {
    /// Each change the service reports.
    std::function<void(const ChangeRecord &change)> onChange;
    /// After every successful join, the first and each rejoin after a reconnect.
    std::function<void()> onJoined;
    /// Once, when the channel will deliver nothing more: its joins kept failing, the connection
    /// could not be made again, or it was left.
    std::function<void()> onEnded;
};

class RealtimeChannel;

/// One WebSocket connection to "<address>/realtime/v1/websocket" carrying any number of
/// channels. It connects on the first join, sends a heartbeat every 25 s, and after the
/// connection breaks connects again 7 s later (at most 5 attempts in a row) and rejoins every
/// channel; when that fails every channel ends. A join that fails, whatever the cause (refused,
/// a reply that cannot be read, no reply within the time-out, the connection broken while it
/// waits, no connection to be had), and a channel the service fails ("phx_error") are logged and
/// joined again on the same terms: 7 s later, at most 5 times in a row without an accepted join,
/// then the channel ends. A failure or close the service sends about an earlier join of a
/// channel is ignored. A frame that cannot be read is logged (its content privately) and
/// skipped. All waits use the injected clock. Any thread; serialises internally. Owned by the
/// composition root; borrows the clock.
class RealtimeClient {
public:
    struct Options {
        std::chrono::milliseconds heartbeatInterval = std::chrono::seconds(25);
        std::chrono::milliseconds joinTimeout = std::chrono::seconds(10);
        std::chrono::milliseconds reconnectDelay = std::chrono::seconds(7);
        int maxReconnectAttempts = 5;
    };
    /// The access token of the signed-in session, or none (then the public key is sent).
    using AccessTokenSource = std::function<std::optional<std::string>()>;

    /// `baseURL` is the service's https (or http) address; its scheme becomes wss (or ws).
    RealtimeClient(std::string baseURL, std::string apiKey, AccessTokenSource accessToken,
                   Clock &clock,
                   WebSocketTransportFactory transports = defaultWebSocketTransportFactory());
    RealtimeClient(std::string baseURL, std::string apiKey, AccessTokenSource accessToken,
                   Clock &clock, WebSocketTransportFactory transports, Options options);
    /// Closes the connection and ends every channel; waits for the reader thread.
    ~RealtimeClient();
    RealtimeClient(const RealtimeClient &) = delete;
    RealtimeClient &operator=(const RealtimeClient &) = delete;

    /// Joins the channel `topic` listening to `changes`; blocks until the first join's outcome:
    /// true once the service accepts it; false when it failed (the channel then goes on with the
    /// rejoins in the background, and `onJoined` runs when one is accepted, or `onEnded` when
    /// they are exhausted) or the channel ended (`onEnded` has run). Never throws.
    std::shared_ptr<RealtimeChannel> join(const std::string &topic,
                                          const PostgresChangesFilter &changes,
                                          RealtimeChannelHandlers handlers, bool *joined = nullptr);

    /// Hands a new access token to every joined channel, without leaving any.
    void updateAccessToken(const std::string &token);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

/// A joined channel. `leave()` sends "phx_leave" once and ends the channel; later calls do
/// nothing. Any thread. Shared by the client and the subscription that made it.
class RealtimeChannel {
public:
    void leave();

    struct State;
    explicit RealtimeChannel(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

} // namespace sayvelo
