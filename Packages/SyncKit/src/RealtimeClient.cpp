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
    std::string joinRef;
    bool joined = false;
    bool ended = false;
    /// Rejoins after channel errors since the service last accepted a join.
    int errorRejoins = 0;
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

    void connectLocked()
    {
        transport = transports(url, {});
        if (!readerRunning) {
            if (reader.joinable()) {
                reader.join(); // it has given up on an earlier connection and is ending
            }
            readerRunning = true;
            reader = std::jthread([this](std::stop_token stop) { readLoop(stop); });
        }
        if (!heartbeatTimer) {
            scheduleHeartbeatLocked();
        }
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
            cancelRejoinLocked(*channel);
            const auto found = channels.find(channel->topic);
            if (found != channels.end() && found->second == channel) {
                channels.erase(found);
            }
            replies.erase(channel->joinRef);
        }
        changed.notify_all();
        if (channel->handlers.onEnded) {
            channel->handlers.onEnded();
        }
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
            if (channel->ended || channel->joinRef != ref) {
                return; // the reply to a heartbeat, a token update or a leave
            }
            channel->joined = ok;
            if (ok) {
                channel->errorRejoins = 0;
            }
            if (const auto waiting = replies.find(ref); waiting != replies.end()) {
                waiting->second = ok;
            }
        }
        changed.notify_all();
        if (!status) {
            // Not a refusal the service meant: a reply this client cannot read ends the channel
            // all the same, as a failed join.
            log->error("realtime.reply undecodable topic={} payload={}", Private{channel->topic},
                       Private{payload.dump(-1, ' ', false, json::error_handler_t::replace)});
        }
        if (!ok) {
            end(channel);
        } else if (channel->handlers.onJoined) {
            channel->handlers.onJoined();
        }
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
        if (event == "phx_reply") {
            handleReply(channel, JsonMembers::text(frame, "ref").value_or(""), payload);
        } else if (event == "postgres_changes") {
            if (auto change = changeRecord(payload, clock.now());
                change && channel->handlers.onChange) {
                channel->handlers.onChange(*change);
            }
        } else if (event == "phx_error") {
            rejoinLater(channel);
        } else if (event == "phx_close") {
            end(channel);
        }
    }

    void cancelRejoinLocked(ChannelState &channel)
    {
        if (channel.rejoinTimer) {
            clock.cancel(*channel.rejoinTimer);
            channel.rejoinTimer.reset();
        }
    }

    /// After the service failed a channel: joins it again after the reconnect delay, at most as
    /// many times in a row as the socket reconnects, so a service that fails every join is not
    /// answered with joins back to back. Then the channel ends.
    void rejoinLater(const std::shared_ptr<ChannelState> &channel)
    {
        {
            std::lock_guard lock(mutex);
            if (channel->ended || shuttingDown || channel->rejoinTimer) {
                return;
            }
            channel->joined = false;
            if (channel->errorRejoins < options.maxReconnectAttempts) {
                ++channel->errorRejoins;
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
                        self->rejoin(failed);
                    });
                return;
            }
        }
        log->error("realtime.rejoins exhausted topic={} attempts={}", Private{channel->topic},
                   options.maxReconnectAttempts);
        end(channel);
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

    void rejoin(const std::shared_ptr<ChannelState> &channel)
    {
        std::string ref;
        {
            std::lock_guard lock(mutex);
            if (channel->ended) {
                return;
            }
            cancelRejoinLocked(*channel);
            channel->joined = false;
            ref = nextRefLocked();
            channel->joinRef = ref;
        }
        send(joinFrame(*channel, ref));
    }

    void readLoop(std::stop_token stop)
    {
        int attempts = 0;
        while (!stop.stop_requested()) {
            std::shared_ptr<WebSocketTransport> connection;
            {
                std::lock_guard lock(mutex);
                connection = transport;
            }
            try {
                const auto frame = connection->receive();
                attempts = 0;
                handleSafely(frame.payload);
                continue;
            } catch (const WebSocketError &) {
            }
            if (stop.stop_requested()) {
                return;
            }
            if (attempts >= options.maxReconnectAttempts ||
                !clock.sleepFor(options.reconnectDelay, stop)) {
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
                transport = transports(url, {});
                for (const auto &[topic, channel] : channels) {
                    all.push_back(channel);
                }
            }
            for (const auto &channel : all) {
                rejoin(channel);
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
    /// Join outcomes that a `join` call waits for, by join reference.
    std::map<std::string, std::optional<bool>> replies;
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
    std::string ref;
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->shuttingDown) {
            state->ended = true;
        } else {
            if (!m_impl->transport) {
                m_impl->connectLocked();
            }
            if (const auto old = m_impl->channels.find(topic); old != m_impl->channels.end()) {
                old->second->ended = true; // replaced: its subscriber has let go of it
            }
            m_impl->channels[topic] = state;
            ref = m_impl->nextRefLocked();
            state->joinRef = ref;
            m_impl->replies[ref] = std::nullopt;
        }
    }
    auto channel = std::make_shared<RealtimeChannel>(state);
    if (ref.empty()) {
        if (state->handlers.onEnded) {
            state->handlers.onEnded();
        }
        if (joined) {
            *joined = false;
        }
        return channel;
    }

    const auto timer = m_impl->clock.schedule(
        m_impl->options.joinTimeout, [weak = std::weak_ptr<Impl>(m_impl), ref] {
            if (const auto self = weak.lock()) {
                {
                    std::lock_guard lock(self->mutex);
                    const auto waiting = self->replies.find(ref);
                    if (waiting == self->replies.end() || waiting->second) {
                        return;
                    }
                    waiting->second = false;
                }
                self->changed.notify_all();
            }
        });
    m_impl->send(m_impl->joinFrame(*state, ref));

    bool ok = false;
    {
        std::unique_lock lock(m_impl->mutex);
        m_impl->changed.wait(lock, [&] {
            const auto waiting = m_impl->replies.find(ref);
            return waiting == m_impl->replies.end() || waiting->second.has_value() ||
                   m_impl->shuttingDown;
        });
        if (const auto waiting = m_impl->replies.find(ref); waiting != m_impl->replies.end()) {
            ok = waiting->second.value_or(false);
            m_impl->replies.erase(waiting);
        }
        // A reconnect while this join waited sent a new join, which may have been accepted.
        ok = ok || state->joined;
    }
    m_impl->clock.cancel(timer);
    if (!ok) {
        m_impl->end(state);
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
