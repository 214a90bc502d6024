// The realtime connection: Phoenix v1 frames, joins and their replies, heartbeats, reconnects.
#include "SyncKit/RealtimeClient.hpp"

#include "WireDate.hpp"

#include <Core/Assert.hpp>
#include <Core/JsonMembers.hpp>
#include <Core/Log.hpp>
#include <TranscriptionKit/PercentEncoding.hpp>
#include <TranscriptionKit/WebSocketError.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sayvelo {

using nlohmann::json;

struct RealtimeChannel::State {
    std::string topic;
    PostgresChangesFilter changes;
    RealtimeChannelHandlers handlers;
    std::weak_ptr<RealtimeClient::Impl> client;
    // Guarded by the client's mutex.
    /// The reference of the latest join: the one in flight, or the one the service accepted.
    std::string joinRef;
    bool joined = false;
    bool ended = false;
    /// `onEnded` has run.
    bool endReported = false;
    /// Joins failed in a row (or channel errors) since the service last accepted one.
    int failedJoins = 0;
    /// The time-out of the join in flight.
    std::optional<Clock::TimerId> joinTimer;
    /// The next join after a failed one.
    std::optional<Clock::TimerId> rejoinTimer;
};

struct RealtimeClient::Impl : std::enable_shared_from_this<RealtimeClient::Impl> {
    Impl(std::string url, std::string apiKey, AccessTokenSource accessToken, Clock &clock,
         WebSocketTransportFactory transports, Options options)
        : url(std::move(url)), apiKey(std::move(apiKey)), accessToken(std::move(accessToken)),
          clock(clock), transports(std::move(transports)), options(options),
          log(Log::make("RealtimeClient"))
    {
    }

    using ChannelState = RealtimeChannel::State;

    std::string nextRefLocked() { return std::to_string(nextRef++); }

    std::string tokenOrKey() const
    {
        auto token = accessToken ? accessToken() : std::nullopt;
        return token.value_or(apiKey);
    }

    /// Sends one frame on the current connection. A failure is the reader's to notice.
    void send(const json &frame)
    {
        std::shared_ptr<WebSocketTransport> connection;
        {
            std::lock_guard lock(mutex);
            connection = transport;
        }
        if (!connection) {
            return;
        }
        try {
            connection->sendText(frame.dump());
        } catch (const WebSocketError &) {
        }
    }

    json joinFrame(const ChannelState &channel, const std::string &ref) const
    {
        return json{
            {"topic", channel.topic},
            {"event", "phx_join"},
            {"payload",
             {{"config",
               {{"broadcast", {{"ack", false}, {"self", false}}},
                {"presence", {{"key", ""}}},
                {"postgres_changes", json::array({{{"event", "*"},
                                                   {"schema", "public"},
                                                   {"table", channel.changes.table},
                                                   {"filter", channel.changes.filter}}})},
                {"private", false}}},
              {"access_token", tokenOrKey()}}},
            {"ref", ref},
            {"join_ref", ref},
        };
    }

    /// Opens the connection and starts its reader; the reason when either cannot be had (the
    /// kernel refused the thread), and then nothing is left half made.
    std::optional<std::string> connectLocked()
    {
        try {
            transport = transports(url, {});
            if (!readerRunning) {
                if (reader.joinable()) {
                    reader.join(); // it has given up on an earlier connection and is ending
                }
                reader = std::jthread([this](std::stop_token stop) { readLoop(stop); });
                readerRunning = true;
            }
        } catch (const std::exception &error) {
            transport.reset();
            return error.what();
        }
        if (!heartbeatTimer) {
            scheduleHeartbeatLocked();
        }
        return std::nullopt;
    }

    void scheduleHeartbeatLocked()
    {
        heartbeatTimer = clock.schedule(options.heartbeatInterval, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            std::string ref;
            {
                std::lock_guard lock(self->mutex);
                if (self->shuttingDown) {
                    return;
                }
                ref = self->nextRefLocked();
                self->scheduleHeartbeatLocked();
            }
            self->send(json{{"topic", "phoenix"},
                            {"event", "heartbeat"},
                            {"payload", json::object()},
                            {"ref", ref}});
        });
    }

    void end(const std::shared_ptr<ChannelState> &channel)
    {
        {
            std::lock_guard lock(mutex);
            if (channel->ended) {
                return;
            }
            channel->ended = true;
            cancelTimersLocked(*channel);
            const auto found = channels.find(channel->topic);
            if (found != channels.end() && found->second == channel) {
                channels.erase(found);
            }
        }
        changed.notify_all();
        if (channel->handlers.onEnded) {
            channel->handlers.onEnded();
        }
        {
            std::lock_guard lock(mutex);
            channel->endReported = true;
        }
        changed.notify_all();
    }

    void endAll()
    {
        std::vector<std::shared_ptr<ChannelState>> all;
        {
            std::lock_guard lock(mutex);
            for (const auto &[topic, channel] : channels) {
                all.push_back(channel);
            }
        }
        for (const auto &channel : all) {
            end(channel);
        }
    }

    void handleReply(const std::shared_ptr<ChannelState> &channel, const std::string &ref,
                     const json &payload)
    {
        const auto status = JsonMembers::text(payload, "status");
        const bool ok = status == "ok";
        {
            std::lock_guard lock(mutex);
            if (channel->ended || channel->joined || channel->joinRef != ref) {
                return; // the reply to a heartbeat, a token update, a leave or an earlier join
            }
            if (ok) {
                // Also a late answer to a join that timed out: the rejoin waiting is not needed.
                cancelTimersLocked(*channel);
                channel->joined = true;
                channel->failedJoins = 0;
            }
        }
        if (ok) {
            changed.notify_all();
            if (channel->handlers.onJoined) {
                channel->handlers.onJoined();
            }
            return;
        }
        if (!status) {
            // Not a refusal the service meant, but a join that failed all the same.
            log->error("realtime.reply undecodable topic={} payload={}", Private{channel->topic},
                       Private{payload.dump(-1, ' ', false, json::error_handler_t::replace)});
        }
        joinFailed(channel, status ? "refused" : "unreadable reply");
    }

    static std::optional<ChangeRecord> changeRecord(const json &payload, Instant now)
    {
        const json *found = JsonMembers::object(payload, "data");
        if (!found) {
            return std::nullopt;
        }
        const json &data = *found;
        const auto text = [&](const char *key, const char *alias) {
            return JsonMembers::text(data, key).value_or(
                JsonMembers::text(data, alias).value_or(""));
        };
        const auto object = [&](const char *key, const char *alias) {
            const json *member = JsonMembers::object(data, key);
            member = member ? member : JsonMembers::object(data, alias);
            return member ? *member : json::object();
        };
        ChangeRecord change;
        const std::string type = text("type", "eventType");
        if (type == "INSERT") {
            change.kind = ChangeRecord::Kind::Insert;
        } else if (type == "UPDATE") {
            change.kind = ChangeRecord::Kind::Update;
        } else if (type == "DELETE") {
            change.kind = ChangeRecord::Kind::Delete;
        } else {
            return std::nullopt;
        }
        change.record = object("record", "new");
        change.oldRecord = object("old_record", "old");
        change.commitTimestamp =
            wire::parseDate(text("commit_timestamp", "commit_timestamp")).value_or(now);
        return change;
    }

    void handle(const std::string &text)
    {
        const json frame = json::parse(text, nullptr, false);
        const auto topic = JsonMembers::text(frame, "topic");
        const auto event = JsonMembers::text(frame, "event");
        if (!topic || !event) {
            return; // not a frame of this protocol: nothing to act on
        }
        const auto *payloadMember = JsonMembers::find(frame, "payload");
        const json payload = payloadMember ? *payloadMember : json::object();
        std::shared_ptr<ChannelState> channel;
        {
            std::lock_guard lock(mutex);
            if (const auto found = channels.find(*topic); found != channels.end()) {
                channel = found->second;
            }
        }
        if (!channel) {
            return;
        }
        const auto ref = JsonMembers::text(frame, "ref");
        if (event == "phx_reply") {
            handleReply(channel, ref.value_or(""), payload);
        } else if (event == "postgres_changes") {
            if (auto change = changeRecord(payload, clock.now());
                change && channel->handlers.onChange) {
                channel->handlers.onChange(*change);
            }
        } else if ((event == "phx_error" || event == "phx_close") && ref &&
                   !isLatestJoin(*channel, *ref)) {
            // The service names the join a failure or a close ends; one of a join this channel
            // has since replaced (a rejoin on the same connection closes it) is old news.
        } else if (event == "phx_error") {
            joinFailed(channel, "channel error");
        } else if (event == "phx_close") {
            end(channel);
        }
    }

    bool isLatestJoin(const ChannelState &channel, const std::string &ref)
    {
        std::lock_guard lock(mutex);
        return channel.joinRef == ref;
    }

    void cancelTimerLocked(std::optional<Clock::TimerId> &timer)
    {
        if (timer) {
            clock.cancel(*timer);
            timer.reset();
        }
    }

    void cancelTimersLocked(ChannelState &channel)
    {
        cancelTimerLocked(channel.joinTimer);
        cancelTimerLocked(channel.rejoinTimer);
    }

    enum class Retry {
        /// A join again after the reconnect delay.
        Later,
        /// The reconnect after a broken connection joins every channel again.
        OnReconnect,
    };
    /// What became of a failed join, and how many failed in a row with it.
    struct Failure {
        enum class Outcome { Ignored, Retried, Exhausted };
        Outcome outcome = Outcome::Ignored;
        int inARow = 0;
    };

    /// Counts a failed join (or a channel error) of `channel` and arranges the next one: at most
    /// as many in a row as the socket reconnects, 7 s apart, so a service that fails every join is
    /// not answered with joins back to back. `Exhausted` when the channel must end.
    Failure failJoinLocked(const std::shared_ptr<ChannelState> &channel, Retry retry)
    {
        if (channel->ended || shuttingDown || channel->rejoinTimer) {
            return {}; // ended, or a join already follows
        }
        cancelTimerLocked(channel->joinTimer);
        channel->joined = false;
        const int inARow = ++channel->failedJoins;
        changed.notify_all(); // a `join` waits for its first join's outcome
        if (inARow > options.maxReconnectAttempts) {
            return {Failure::Outcome::Exhausted, inARow};
        }
        if (retry == Retry::Later) {
            channel->rejoinTimer = clock.schedule(
                options.reconnectDelay,
                [weak = weak_from_this(), weakChannel = std::weak_ptr<ChannelState>(channel)] {
                    const auto self = weak.lock();
                    const auto failed = weakChannel.lock();
                    if (!self || !failed) {
                        return;
                    }
                    {
                        std::lock_guard lock(self->mutex);
                        failed->rejoinTimer.reset();
                    }
                    self->sendJoin(failed);
                });
        }
        return {Failure::Outcome::Retried, inARow};
    }

    /// Logs what became of a failed join and ends a channel whose joins are exhausted.
    void reportFailure(const std::shared_ptr<ChannelState> &channel, std::string_view reason,
                       Failure failure)
    {
        switch (failure.outcome) {
        case Failure::Outcome::Ignored:
            return;
        case Failure::Outcome::Retried:
            log->warn("realtime.join failed topic={} reason={} failures={}",
                      Private{channel->topic}, reason, failure.inARow);
            return;
        case Failure::Outcome::Exhausted:
            log->error("realtime.rejoins exhausted topic={} reason={} attempts={}",
                       Private{channel->topic}, reason, options.maxReconnectAttempts);
            end(channel);
            return;
        }
        SAYVELO_UNREACHABLE("unknown join failure");
    }

    /// A join of `channel` failed, whatever the cause: logged, and tried again under the rejoin
    /// rule.
    void joinFailed(const std::shared_ptr<ChannelState> &channel, std::string_view reason)
    {
        Failure failure;
        {
            std::lock_guard lock(mutex);
            failure = failJoinLocked(channel, Retry::Later);
        }
        reportFailure(channel, reason, failure);
    }

    /// One frame, whatever it holds: nothing a frame or a channel's handler throws may end the
    /// reader thread, which is the process.
    void handleSafely(const std::string &text)
    {
        try {
            handle(text);
        } catch (const std::exception &error) {
            log->error("realtime.frame skipped reason={}", Private{std::string(error.what())});
        }
    }

    /// Joins `channel` (again), connecting first when there is no connection, with a time-out.
    void sendJoin(const std::shared_ptr<ChannelState> &channel)
    {
        std::string ref;
        std::optional<std::string> unconnected;
        {
            std::lock_guard lock(mutex);
            if (channel->ended || shuttingDown) {
                return;
            }
            cancelTimersLocked(*channel);
            channel->joined = false;
            ref = nextRefLocked();
            channel->joinRef = ref;
            if (!transport) {
                unconnected = connectLocked();
            }
            if (!unconnected) {
                channel->joinTimer = clock.schedule(
                    options.joinTimeout, [weak = weak_from_this(),
                                          weakChannel = std::weak_ptr<ChannelState>(channel), ref] {
                        const auto self = weak.lock();
                        const auto waiting = weakChannel.lock();
                        if (self && waiting) {
                            self->joinTimedOut(waiting, ref);
                        }
                    });
            }
        }
        if (unconnected) {
            joinFailed(channel, *unconnected);
            return;
        }
        send(joinFrame(*channel, ref));
    }

    void joinTimedOut(const std::shared_ptr<ChannelState> &channel, const std::string &ref)
    {
        {
            std::lock_guard lock(mutex);
            if (channel->ended || channel->joined || channel->joinRef != ref) {
                return;
            }
            channel->joinTimer.reset();
        }
        joinFailed(channel, "timed out");
    }

    /// The connection broke: a join in flight has failed, and the reconnect joins every channel
    /// again, so no channel waits on a time-out or a rejoin of its own meanwhile.
    void connectionLost()
    {
        std::vector<std::pair<std::shared_ptr<ChannelState>, Failure>> failed;
        {
            std::lock_guard lock(mutex);
            for (const auto &[topic, channel] : channels) {
                const bool inFlight = channel->joinTimer.has_value();
                cancelTimersLocked(*channel);
                if (inFlight) {
                    failed.emplace_back(channel, failJoinLocked(channel, Retry::OnReconnect));
                }
            }
        }
        for (const auto &[channel, failure] : failed) {
            reportFailure(channel, "connection lost", failure);
        }
    }

    void readLoop(std::stop_token stop)
    {
        int attempts = 0;
        // Why there is no connection to read from when the last reconnect could not make one.
        std::string reason;
        while (!stop.stop_requested()) {
            std::shared_ptr<WebSocketTransport> connection;
            {
                std::lock_guard lock(mutex);
                connection = transport;
            }
            if (connection) {
                try {
                    const auto frame = connection->receive();
                    attempts = 0;
                    handleSafely(frame.payload);
                    continue;
                } catch (const WebSocketError &error) {
                    reason = error.what();
                }
            }
            if (stop.stop_requested()) {
                return;
            }
            log->warn("realtime.connection lost reason={}", reason);
            connectionLost();
            if (attempts >= options.maxReconnectAttempts ||
                !clock.sleepFor(options.reconnectDelay, stop)) {
                if (!stop.stop_requested()) {
                    log->error("realtime.reconnects exhausted attempts={}", attempts);
                }
                giveUp();
                return;
            }
            ++attempts;
            std::vector<std::shared_ptr<ChannelState>> all;
            {
                std::lock_guard lock(mutex);
                if (shuttingDown) {
                    return;
                }
                // This reader runs and the heartbeat goes on: only the connection is made.
                if (const auto failed = connectLocked()) {
                    reason = *failed; // a reconnect that failed
                    continue;
                }
                for (const auto &[topic, channel] : channels) {
                    all.push_back(channel);
                }
            }
            for (const auto &channel : all) {
                sendJoin(channel);
            }
        }
    }

    /// Ends every channel; the next join connects afresh.
    void giveUp()
    {
        endAll();
        std::lock_guard lock(mutex);
        transport.reset();
        readerRunning = false;
    }

    void shutdown()
    {
        std::shared_ptr<WebSocketTransport> connection;
        {
            std::lock_guard lock(mutex);
            shuttingDown = true;
            connection = transport;
            if (heartbeatTimer) {
                clock.cancel(*heartbeatTimer);
            }
        }
        changed.notify_all();
        if (reader.joinable()) {
            reader.request_stop();
        }
        if (connection) {
            connection->close();
        }
        if (reader.joinable()) {
            reader.join();
        }
        endAll();
    }

    const std::string url;
    const std::string apiKey;
    const AccessTokenSource accessToken;
    Clock &clock;
    const WebSocketTransportFactory transports;
    const Options options;
    const Logger log;

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<WebSocketTransport> transport;
    std::map<std::string, std::shared_ptr<ChannelState>> channels;
    std::uint64_t nextRef = 1;
    std::optional<Clock::TimerId> heartbeatTimer;
    bool shuttingDown = false;
    bool readerRunning = false;
    std::jthread reader;
};

namespace {

std::string websocketURL(std::string baseURL, const std::string &apiKey)
{
    while (baseURL.ends_with('/')) {
        baseURL.pop_back();
    }
    if (baseURL.starts_with("https://")) {
        baseURL.replace(0, 5, "wss");
    } else if (baseURL.starts_with("http://")) {
        baseURL.replace(0, 4, "ws");
    }
    return baseURL + "/realtime/v1/websocket?apikey=" + percentEncodedQueryValue(apiKey) +
           "&vsn=1.0.0";
}

} // namespace

RealtimeClient::RealtimeClient(std::string baseURL, std::string apiKey,
                               AccessTokenSource accessToken, Clock &clock,
                               WebSocketTransportFactory transports)
    : RealtimeClient(std::move(baseURL), std::move(apiKey), std::move(accessToken), clock,
                     std::move(transports), Options{})
{
}

RealtimeClient::RealtimeClient(std::string baseURL, std::string apiKey,
                               AccessTokenSource accessToken, Clock &clock,
                               WebSocketTransportFactory transports, Options options)
    : m_impl(std::make_shared<Impl>(websocketURL(std::move(baseURL), apiKey), apiKey,
                                    std::move(accessToken), clock, std::move(transports), options))
{
}

RealtimeClient::~RealtimeClient()
{
    m_impl->shutdown();
}

std::shared_ptr<RealtimeChannel> RealtimeClient::join(const std::string &topic,
                                                      const PostgresChangesFilter &changes,
                                                      RealtimeChannelHandlers handlers,
                                                      bool *joined)
{
    auto state = std::make_shared<RealtimeChannel::State>();
    state->topic = topic;
    state->changes = changes;
    state->handlers = std::move(handlers);
    state->client = m_impl;
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->shuttingDown) {
            state->ended = true;
        } else {
            if (const auto old = m_impl->channels.find(topic); old != m_impl->channels.end()) {
                // Replaced: its subscriber has let go of it, so it is not told; a `join` still
                // waiting for it returns.
                old->second->ended = true;
                old->second->endReported = true;
                m_impl->cancelTimersLocked(*old->second);
            }
            m_impl->channels[topic] = state;
        }
    }
    m_impl->changed.notify_all();
    auto channel = std::make_shared<RealtimeChannel>(state);
    if (state->ended) {
        if (state->handlers.onEnded) {
            state->handlers.onEnded();
        }
        if (joined) {
            *joined = false;
        }
        return channel;
    }

    m_impl->sendJoin(state);
    std::unique_lock lock(m_impl->mutex);
    // Only the first join is waited for: the rejoins after a failed one take up to a minute and
    // a half, and a caller holding its own lock meanwhile (a sync bind, a sign-out behind it)
    // must not wait for them.
    m_impl->changed.wait(lock, [&] {
        return state->joined || state->ended || m_impl->shuttingDown || state->failedJoins > 0;
    });
    const bool ok = state->joined && !state->ended;
    const bool rejoining = !ok && !state->ended && !m_impl->shuttingDown;
    if (!ok && !rejoining) {
        lock.unlock();
        m_impl->end(state);
        lock.lock();
        // Ended elsewhere, `onEnded` may still be running there: the caller is promised it ran.
        m_impl->changed.wait(lock, [&] { return state->endReported; });
    }
    if (joined) {
        *joined = ok;
    }
    return channel;
}

void RealtimeClient::updateAccessToken(const std::string &token)
{
    std::vector<json> frames;
    {
        std::lock_guard lock(m_impl->mutex);
        for (const auto &[topic, channel] : m_impl->channels) {
            if (channel->joined) {
                frames.push_back(json{{"topic", topic},
                                      {"event", "access_token"},
                                      {"payload", {{"access_token", token}}},
                                      {"ref", m_impl->nextRefLocked()}});
            }
        }
    }
    for (const auto &frame : frames) {
        m_impl->send(frame);
    }
}

void RealtimeChannel::leave()
{
    const auto client = m_state->client.lock();
    if (!client) {
        return;
    }
    std::string ref;
    {
        std::lock_guard lock(client->mutex);
        if (m_state->ended) {
            return;
        }
        ref = client->nextRefLocked();
    }
    client->send(json{{"topic", m_state->topic},
                      {"event", "phx_leave"},
                      {"payload", json::object()},
                      {"ref", ref}});
    client->end(m_state);
}

} // namespace sayvelo
