// One local stand-in for the whole backend: auth, the REST tables and their realtime channels.
#pragma once

#include "FakeGoTrue.hpp"

#include "Deployment/DeploymentSettings.hpp"
#include "Sync/SyncComposition.hpp"

#include <TestSupport/RealtimeChange.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/TestWebSocketServer.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sayvelo::test {

/// Serves "/auth/v1" through `FakeGoTrue` and "/rest/v1/<table>" as PostgREST does (upsert that
/// merges on "id", delete by an id list, reads filtered by "eq" and "gte" and their "or" list,
/// ordered by one column) over the backend's tables notes, folders and transcriptions with
/// exactly their columns: a request that names another column is refused with 400, another
/// table with 404. Row-level security applies: a request's rows must belong to the user of its
/// access token. Every accepted change goes out as a
/// "postgres_changes" frame to each realtime channel that listens to that table for the row's
/// owner. Realtime speaks the Phoenix protocol; each device gets an endpoint of its own
/// (`addRealtimeEndpoint`), which the device's transport reaches instead of the HTTP port.
/// Any thread. Owned by the test.
class FakeSupabase {
public:
    // One entry for each row of an accepted batch, so a request with three rows adds three.
    // `tokenUser` is lower-cased, `rowID` stands as the request wrote it, and a refused batch
    // leaves no entry.
    struct Upsert {
        std::string table;
        std::string tokenUser;
        std::string rowID;
    };

    explicit FakeSupabase(const AppClock &clock) : m_goTrue(clock)
    {
        m_http.setHandler([this](const RecordedRequest &request) { return handle(request); });
    }
    // The servers go first: their handlers read the tables declared after them, which would be
    // gone while a request or message still in hand was answered.
    ~FakeSupabase()
    {
        // HTTP stops before the realtime servers go, because an accepted write runs `announce`,
        // which sends through pointers to those servers.
        m_http.stop();
        m_realtime.clear();
    }
    // The handlers of the HTTP server and of the realtime endpoints capture `this`, so the object
    // must stay at one address for its whole life. Deleting the copies also keeps the compiler
    // from declaring moves.
    FakeSupabase(const FakeSupabase &) = delete;
    FakeSupabase &operator=(const FakeSupabase &) = delete;

    FakeGoTrue &auth() { return m_goTrue; }
    std::string baseURL() const { return m_http.baseUrl(); }
    int httpPort() const { return m_http.port(); }

    /// A realtime endpoint for one device's connection; returns its index.
    std::size_t addRealtimeEndpoint()
    {
        // The index is read and the server appended under one lock, so two threads adding
        // endpoints can't get the same index. Endpoints are not removed before destruction, so an
        // index stays valid and its server stays at one address even when the vector grows.
        std::lock_guard lock(m_mutex);
        const auto index = m_realtime.size();
        TestWebSocketServer::Options options;
        options.onMessage = [this, index](const WebSocketMessage &message) {
            return onRealtimeMessage(index, message);
        };
        m_realtime.push_back(std::make_unique<TestWebSocketServer>(options));
        return index;
    }
    // An index that `addRealtimeEndpoint` did not return makes `at` throw std::out_of_range.
    int realtimePort(std::size_t index) const
    {
        std::lock_guard lock(m_mutex);
        return m_realtime.at(index)->port();
    }

    /// Deployment settings that point the application at this backend.
    DeploymentSettings deploymentSettings() const
    {
        return DeploymentSettings::fromJson(
            "{}", {{"SUPABASE_URL", baseURL()}, {"SUPABASE_ANON_KEY", "anon-key"}});
    }

    /// What the composition of one device runs on: its realtime connection reaches its own
    /// endpoint, its session stays in `keychain`, the browser never opens.
    SyncComposition::Services servicesFor(std::size_t endpoint, std::shared_ptr<HTTPClient> http,
                                          std::shared_ptr<SettingsBackend> keychain) const
    {
        SyncComposition::Services services;
        services.http = std::move(http);
        services.sessionStore = std::move(keychain);
        // The application derives its realtime address from the one base URL, but HTTP and
        // realtime listen on different ports here. Both authorities are worked out now and
        // captured by value, so the endpoint must exist before this call and the factory itself
        // needs no access to the fake later.
        const auto from = "127.0.0.1:" + std::to_string(httpPort());
        const auto to = "127.0.0.1:" + std::to_string(realtimePort(endpoint));
        services.transports = [from, to](const std::string &url, const WebSocketHeaders &headers) {
            auto rewritten = url;
            rewritten.replace(rewritten.find(from), from.size(), to);
            return defaultWebSocketTransportFactory()(rewritten, headers);
        };
        services.opener = [](const std::string &) {};
        return services;
    }

    // A copy in the order the rows were stored, so a test can examine it while requests go on
    // arriving.
    std::vector<Upsert> upserts() const
    {
        std::lock_guard lock(m_mutex);
        return m_upserts;
    }
    /// The channels listening right now on an endpoint, as "table:user".
    std::set<std::string> listeners(std::size_t index) const
    {
        std::lock_guard lock(m_mutex);
        std::set<std::string> out;
        for (const auto &[key, channel] : m_channels) {
            if (channel.endpoint == index) {
                out.insert(channel.table + ":" + channel.user);
            }
        }
        return out;
    }

private:
    // One joined topic. `user` comes lower-cased from the join's filter after the token was
    // checked against it, and `announce` compares it with the lower-cased owner of a row.
    struct Channel {
        std::size_t endpoint;
        std::string topic;
        std::string table;
        std::string user;
    };

    // User ids reach the fake in differing letter case, so they are lower-cased on both sides
    // before they are compared. The cast to unsigned char matters because std::tolower is
    // undefined for negative values.
    static std::string lower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    // The user of the request's bearer token, lower-cased, or an empty string when no account goes
    // with it. "Bearer " is seven characters long, and a header that starts otherwise counts as an
    // empty token. `handle` turns the empty result into a 401.
    std::string tokenUser(const RecordedRequest &request) const
    {
        const auto bearer = request.header("authorization");
        const auto token = bearer.rfind("Bearer ", 0) == 0 ? bearer.substr(7) : "";
        return lower(m_goTrue.userOfToken(token).value_or(""));
    }

    static ScriptedResponse json(int status, const nlohmann::json &body)
    {
        ScriptedResponse response;
        response.status = status;
        response.body = body.dump();
        return response;
    }

    // Auth gets the first look and returns nothing for paths that aren't its own. After that the
    // order of the checks decides the answer: an unknown table is 404 even without a token, and a
    // missing or expired token is 401 whatever the method. `read`, `upsert` and `remove` therefore
    // rely on a known table and a non-empty user.
    ScriptedResponse handle(const RecordedRequest &request)
    {
        if (auto auth = m_goTrue.handle(request)) {
            return *auth;
        }
        if (request.path.rfind("/rest/v1/", 0) != 0) {
            return json(404, {{"message", "not found"}});
        }
        const auto table = request.path.substr(9);
        if (!schema().contains(table)) {
            return json(404, {{"code", "42P01"},
                              {"message", "relation \"public." + table + "\" does not exist"}});
        }
        const auto user = tokenUser(request);
        if (user.empty()) {
            return json(401, {{"message", "JWT expired"}});
        }
        if (request.method == "POST") {
            // Parsing without exceptions turns a malformed body into a discarded value, which is
            // not an array, so `upsert` answers it with 400 instead of throwing on the server's
            // thread.
            return upsert(table, user, nlohmann::json::parse(request.body, nullptr, false));
        }
        if (request.method == "DELETE") {
            return remove(table, user, FakeGoTrue::queryValue(request, "id"));
        }
        if (request.method == "GET") {
            return read(table, user, request);
        }
        return json(405, {{"message", "method not allowed"}});
    }

    /// The tables and columns of the backend's schema.
    static const std::map<std::string, std::set<std::string>> &schema()
    {
        static const std::map<std::string, std::set<std::string>> tables = {
            {"notes",
             {"id", "user_id", "folder_id", "title", "content_markdown", "created_at", "updated_at",
              "deleted_at"}},
            {"folders",
             {"id", "user_id", "parent_id", "name", "sort_order", "created_at", "deleted_at"}},
            {"transcriptions",
             {"id", "user_id", "timestamp", "text", "original_text", "duration_seconds", "backend",
              "language", "error"}},
        };
        return tables;
    }

    // The answer to a filter or an order on a column the table lacks. `upsert` reports an unknown
    // column in a body with a different code, PGRST204.
    static ScriptedResponse unknownColumn(const std::string &table, const std::string &column)
    {
        return json(400, {{"code", "42703"},
                          {"message", "column " + table + "." + column + " does not exist"}});
    }

    /// One condition "<column>.<operator>.<value>" (value in double quotes or bare) or
    /// "<operator>.<value>" after a column given apart; true when `row` meets it.
    struct Condition {
        std::string column;
        std::string op;
        std::string value;
    };
    // Splits at the first dots and leaves later ones in the value. With no column given,
    // `updated_at.gte."2024-05-01T10:00:00.5Z"` yields column updated_at, operator gte and the
    // time without its quotes, fraction intact. With column "id" given apart, "eq.abc" yields
    // operator eq and value abc. A missing dot yields nullopt. The operator is not judged here:
    // `read` does that.
    static std::optional<Condition> condition(std::string column, const std::string &text)
    {
        auto rest = text;
        if (column.empty()) {
            const auto dot = rest.find('.');
            if (dot == std::string::npos) {
                return std::nullopt;
            }
            column = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
        }
        const auto dot = rest.find('.');
        if (dot == std::string::npos) {
            return std::nullopt;
        }
        auto value = rest.substr(dot + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return Condition{column, rest.substr(0, dot), value};
    }
    // A column that is missing, null or not a string fails the condition, numbers included. Any
    // operator but "eq" is taken as "gte", which holds because `read` lets no others through.
    static bool meets(const nlohmann::json &row, const Condition &condition)
    {
        const auto found = row.find(condition.column);
        if (found == row.end() || !found->is_string()) {
            return false; // null never compares
        }
        const auto &value = found->get_ref<const std::string &>();
        // Only ids are compared for equality, and they are uuids: letter case does not count.
        // Dates travel in one fixed form, so their texts compare in time order.
        return condition.op == "eq" ? lower(value) == lower(condition.value)
                                    : value >= condition.value;
    }

    // Works in three steps: the whole query is parsed and its columns checked, the matching rows
    // are copied under the lock, then they are sorted and serialised outside it. A faulty query is
    // thus refused even when the table is empty.
    ScriptedResponse read(const std::string &table, const std::string &user,
                          const RecordedRequest &request)
    {
        const auto &columns = schema().at(table);
        std::vector<Condition> all;
        // Items of the "or" list. A row must meet all of `all` and at least one of these, and an
        // empty list demands nothing.
        std::vector<Condition> anyOf;
        std::string order;
        for (const auto &[name, value] : request.query) {
            if (name == "select") {
                if (value != "*") {
                    return json(400, {{"message", "only select=* is served here"}});
                }
            } else if (name == "order") {
                // The part after the dot is dropped, so the sort below is ascending whatever
                // direction is named: "created_at.asc" leaves "created_at".
                order = value.substr(0, value.find('.'));
                if (!columns.contains(order)) {
                    return unknownColumn(table, order);
                }
            } else if (name == "or") {
                if (value.size() < 2 || value.front() != '(' || value.back() != ')') {
                    return json(400, {{"code", "PGRST100"}, {"message", "failed to parse or"}});
                }
                std::stringstream list(value.substr(1, value.size() - 2));
                // The list is cut at commas before quotes are looked at, so a listed value must
                // not contain one. `(updated_at.gte."T1",deleted_at.gte."T1")` gives two
                // conditions, of which a row needs one.
                for (std::string item; std::getline(list, item, ',');) {
                    auto parsed = condition({}, item);
                    if (!parsed || (parsed->op != "gte" && parsed->op != "eq")) {
                        return json(400, {{"code", "PGRST100"}, {"message", "failed to parse or"}});
                    }
                    anyOf.push_back(std::move(*parsed));
                }
            } else {
                // Any other parameter name is taken as a column. An unsupported one such as
                // "limit=5" has no dot in its value and so ends in 400 rather than being silently
                // ignored.
                auto parsed = condition(name, value);
                if (!parsed || (parsed->op != "gte" && parsed->op != "eq")) {
                    return json(400, {{"code", "PGRST100"}, {"message", "failed to parse filter"}});
                }
                all.push_back(std::move(*parsed));
            }
        }
        for (const auto &c : all) {
            if (!columns.contains(c.column)) {
                return unknownColumn(table, c.column);
            }
        }
        for (const auto &c : anyOf) {
            if (!columns.contains(c.column)) {
                return unknownColumn(table, c.column);
            }
        }
        std::vector<nlohmann::json> found;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &[id, row] : m_tables[table]) {
                // Ownership is tested along with the filters, so another user's row is left out of
                // the result rather than causing an error, as row-level security does for reads.
                const bool kept =
                    lower(row.value("user_id", "")) == user &&
                    std::all_of(all.begin(), all.end(),
                                [&](const auto &c) { return meets(row, c); }) &&
                    (anyOf.empty() || std::any_of(anyOf.begin(), anyOf.end(),
                                                  [&](const auto &c) { return meets(row, c); }));
                if (kept) {
                    found.push_back(row);
                }
            }
        }
        // Rows leave the map in id order, and that order stands when none is asked for. The stable
        // sort keeps it among equal values too. Comparison is by JSON text: a string begins with a
        // quote mark and so comes before null, which is also what a missing column counts as.
        if (!order.empty()) {
            std::stable_sort(found.begin(), found.end(), [&](const auto &a, const auto &b) {
                return a.value(order, nlohmann::json()).dump() <
                       b.value(order, nlohmann::json()).dump();
            });
        }
        return json(200, found);
    }

    // All or nothing: columns and then owners are checked for the whole batch before the first row
    // is stored. If the second of two rows fails, the first is not stored, recorded or announced
    // either.
    ScriptedResponse upsert(const std::string &table, const std::string &user,
                            const nlohmann::json &rows)
    {
        if (!rows.is_array()) {
            return json(400, {{"message", "Could not parse the request body"}});
        }
        for (const auto &row : rows) {
            for (const auto &[column, value] : row.items()) {
                if (!schema().at(table).contains(column)) {
                    return json(400,
                                {{"code", "PGRST204"},
                                 {"message", "Could not find the '" + column + "' column of '" +
                                                 table + "' in the schema cache"}});
                }
            }
        }
        std::vector<std::pair<std::string, nlohmann::json>> changes;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &row : rows) {
                // A row without "user_id" reads as an empty owner and is refused, since `user` is
                // not empty here. Even a partial update must therefore name its owner.
                if (lower(row.value("user_id", "")) != user) {
                    return json(403, {{"code", "42501"},
                                      {"message", "new row violates row-level security policy"}});
                }
            }
            for (const auto &row : rows) {
                const auto id = row.value("id", "");
                // Indexing creates a null entry for a new id, and that null is what tells an
                // insert from an update.
                auto &stored = m_tables[table][id];
                const bool existed = !stored.is_null();
                if (!existed) {
                    stored = nlohmann::json::object();
                }
                // Merges instead of replacing: a stored {title: "A", folder_id: "f"} updated with
                // {title: "B"} keeps its folder_id. A column is cleared by sending an explicit
                // null.
                stored.update(row);
                m_upserts.push_back({table, user, id});
                // Copies the row as it stands after this step. An id that occurs twice in one
                // batch gives an INSERT with the first state and an UPDATE with the merged one.
                changes.emplace_back(existed ? "UPDATE" : "INSERT", stored);
            }
        }
        nlohmann::json stored = nlohmann::json::array();
        // Runs after the lock is released, because `announce` takes the same non-recursive mutex
        // and would otherwise deadlock.
        for (const auto &[type, record] : changes) {
            stored.push_back(record);
            announce(table, type, record, nlohmann::json::object());
        }
        return json(201, stored);
    }

    // Erases the user's rows whose ids the filter lists. Ids that are absent or belong to someone
    // else are passed over, and the answer is 204 even when nothing was removed.
    ScriptedResponse remove(const std::string &table, const std::string &user,
                            const std::string &filter)
    {
        // "in.("a","b")"
        std::vector<nlohmann::json> removed;
        {
            std::lock_guard lock(m_mutex);
            auto &rows = m_tables[table];
            for (auto it = rows.begin(); it != rows.end();) {
                // The id is searched for together with its quotes, so id a matches in
                // `in.("a","b")` but not in `in.("ab")`.
                if (filter.find("\"" + it->first + "\"") != std::string::npos &&
                    lower(it->second.value("user_id", "")) == user) {
                    removed.push_back(it->second);
                    it = rows.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const auto &row : removed) {
            // A deletion is announced with an empty record. The old record carries the id and also
            // the owner, from whom `announce` finds the channels.
            announce(table, "DELETE", nlohmann::json::object(),
                     {{"id", row["id"]}, {"user_id", row["user_id"]}});
        }
        ScriptedResponse response;
        response.status = 204;
        return response;
    }

    // Sends one change to the matching channels on all endpoints, including those of the device
    // that made it. The frames are handed to the servers before the HTTP answer is returned, so a
    // device may hear of its own write first. The caller must not hold `m_mutex`.
    void announce(const std::string &table, const std::string &type, const nlohmann::json &record,
                  const nlohmann::json &oldRecord)
    {
        const auto owner = lower((record.empty() ? oldRecord : record).value("user_id", ""));
        // Targets are gathered under the lock and served outside it, so sending does not hold up
        // other requests or joins. The raw pointers stay valid because servers are destroyed only
        // with the fake, after HTTP has stopped.
        std::vector<std::pair<TestWebSocketServer *, std::string>> targets;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &[key, channel] : m_channels) {
                if (channel.table == table && channel.user == owner) {
                    targets.emplace_back(m_realtime[channel.endpoint].get(), channel.topic);
                }
            }
        }
        for (const auto &[server, topic] : targets) {
            server->perform(
                ServerAction::sendText(test::realtimeChange(topic, table, type, record, oldRecord)));
        }
    }

    // Handles one frame from the device on endpoint `index`; the returned actions are the answer.
    // Joins and leaves edit `m_channels`, which `announce` reads. Text that isn't a JSON object
    // and events other than heartbeat, leave and join get no answer and change nothing.
    std::vector<ServerAction> onRealtimeMessage(std::size_t index, const WebSocketMessage &message)
    {
        const auto frame = nlohmann::json::parse(message.payload, nullptr, false);
        if (!frame.is_object()) {
            return {};
        }
        const auto topic = frame.value("topic", "");
        const auto event = frame.value("event", "");
        // Echoes the topic and "ref" of the request, by which a Phoenix client matches a reply to
        // what it sent.
        auto reply = [&](bool ok) {
            return ServerAction::sendText(
                nlohmann::json{{"topic", topic},
                               {"event", "phx_reply"},
                               {"payload",
                                ok ? nlohmann::json{{"status", "ok"},
                                                    {"response", nlohmann::json::object()}}
                                   : nlohmann::json{{"status", "error"},
                                                    {"response", {{"reason", "unauthorized"}}}}},
                               {"ref", frame["ref"]}}
                    .dump());
        };
        if (event == "heartbeat") {
            return {reply(true)};
        }
        if (event == "phx_leave") {
            std::lock_guard lock(m_mutex);
            // Leaving a topic that was not joined erases nothing and is still answered with ok.
            m_channels.erase(std::to_string(index) + "|" + topic);
            return {reply(true)};
        }
        if (event != "phx_join") {
            return {};
        }
        const auto changes = frame["payload"]["config"]["postgres_changes"];
        const auto token = frame["payload"].value("access_token", "");
        if (!changes.is_array() || changes.empty()) {
            return {reply(false)};
        }
        // The first entry alone decides table and user, so a device needs a topic of its own for
        // each table. "user_id=eq." is eleven characters long, and a filter of another form leaves
        // the user empty, which refuses the join.
        const auto filter = changes[0].value("filter", "");
        const auto user = lower(filter.rfind("user_id=eq.", 0) == 0 ? filter.substr(11) : "");
        // Realtime applies the same row-level security: only the owner's own rows.
        if (user.empty() || lower(m_goTrue.userOfToken(token).value_or("")) != user) {
            return {reply(false)};
        }
        std::lock_guard lock(m_mutex);
        // Joining the same topic again on the same endpoint replaces the earlier entry, so a
        // reconnecting device does not receive its changes twice.
        m_channels[std::to_string(index) + "|" + topic] =
            Channel{index, topic, changes[0].value("table", ""), user};
        return {reply(true)};
    }

    FakeGoTrue m_goTrue;
    TestHttpServer m_http;
    // Guards the four containers below. `m_goTrue` is called without it.
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<TestWebSocketServer>> m_realtime;
    // Keyed by endpoint and topic: two devices of one account join the same topic.
    std::map<std::string, Channel> m_channels;
    // Table name, then row id, then the row as JSON. A table's inner map comes into being when it
    // is first read or written.
    std::map<std::string, std::map<std::string, nlohmann::json>> m_tables;
    std::vector<Upsert> m_upserts;
};

} // namespace sayvelo::test
