// Realtime subscriptions of the synced tables: channel per table and user, change translation,
// catching up after a (re)join.
#include "SyncKit/SupabaseSubscriptionBackend.hpp"

#include "WireDate.hpp"

#include <Core/JsonMembers.hpp>

#include <algorithm>
#include <mutex>

namespace sayvelo {
namespace {

using nlohmann::json;

/// A first join has no delivered change to start from; a minute back covers a clock that runs a
/// little ahead of the service's. Rows read twice are harmless: the tables keep the newer one.
constexpr std::chrono::minutes kFirstJoinMargin{1};

// Gives nothing both when the key holds no text and when the text does not parse, so remoteRow can
// chain its fallbacks with value_or.
std::optional<Instant> dateIn(const json &record, const char *key)
{
    const auto text = JsonMembers::text(record, key);
    return text ? wire::parseDate(*text) : std::nullopt;
}

// Turns one JSON value into a payload value. Dates stay plain text here; the table code parses
// them later, and only for its date columns.
SendableValue payloadValue(const json &value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return SendableValue::boolean(value.get<bool>());
    case json::value_t::number_integer:
        return SendableValue::integer(value.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        // A number up to 9223372036854775807 fits the signed integer. Anything above it, such as
        // 9223372036854775808, goes on as a real, which may lose its low digits but does not wrap
        // to a negative value.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return SendableValue::integer(static_cast<std::int64_t>(number));
        }
        return SendableValue::real(static_cast<double>(number));
    }
    case json::value_t::number_float:
        return SendableValue::real(value.get<double>());
    case json::value_t::string:
        return SendableValue::string(value.get<std::string>());
    case json::value_t::null:
        return SendableValue::null();
    case json::value_t::object:
    case json::value_t::array:
    case json::value_t::binary:
    case json::value_t::discarded:
        // Nested values travel as compact JSON text. The replace handler swaps invalid UTF-8 for a
        // replacement character, where the default handler would throw.
        return SendableValue::string(value.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return SendableValue::null();
}

/// What one subscription remembers between its channel's joins.
struct CatchUp {
    // Guards newestChange, which the change handler and the join handler both read and raise.
    std::mutex mutex;
    // Empty until the first change or join; from then on it only moves forward.
    std::optional<Instant> newestChange;
};

} // namespace

SupabaseSubscriptionBackend::SupabaseSubscriptionBackend(RealtimeClient &client,
                                                         RemoteChangeSource *changes,
                                                         const AppClock &clock, ThreadPool &pool)
    : m_client(client), m_changes(changes), m_clock(clock), m_pool(pool),
      m_log(Log::make("SupabaseSubscriptionBackend"))
{
}

std::optional<RemoteRow> SupabaseSubscriptionBackend::remoteRow(const json &record, Instant now)
{
    auto id = JsonMembers::text(record, "id");
    if (!id) {
        return std::nullopt;
    }
    RemoteRow row;
    row.id = std::move(*id);
    // Falls back from updated_at to created_at to now. A record with no updated_at but a
    // created_at of 10:00 is treated as changed at 10:00.
    row.updatedAt =
        dateIn(record, "updated_at").value_or(dateIn(record, "created_at").value_or(now));
    for (const auto &[column, value] : record.items()) {
        row.payload.insert_or_assign(column, payloadValue(value));
    }
    return row;
}

// Inserts and updates both become an upsert, since the table writes by id either way. A delete
// takes its id from the old record and its time from the commit. A record without a text id yields
// no event.
std::optional<RemoteEvent> SupabaseSubscriptionBackend::translate(const ChangeRecord &change,
                                                                  Instant now)
{
    switch (change.kind) {
    case ChangeRecord::Kind::Insert:
    case ChangeRecord::Kind::Update:
        if (auto row = remoteRow(change.record, now)) {
            return RemoteEvent::upsert(std::move(*row));
        }
        return std::nullopt;
    case ChangeRecord::Kind::Delete:
        if (auto id = JsonMembers::text(change.oldRecord, "id")) {
            return RemoteEvent::remove(std::move(*id), change.commitTimestamp);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

SubscriptionHandle SupabaseSubscriptionBackend::subscribe(std::string_view table,
                                                          std::string_view userID)
{
    // Every event is kept: dropping one would lose a change for good.
    auto events = std::make_shared<Channel<RemoteEvent>>(BufferingPolicy::unbounded());
    // Shared by the change and join handlers, so a rejoin still knows how far the earlier join had
    // come.
    auto catchUp = std::make_shared<CatchUp>();
    const std::string tableName(table);
    const std::string user(userID);

    RealtimeChannelHandlers handlers;
    // The clock is captured by reference and must outlive the handlers; the event channel and the
    // catch-up state are held by shared ownership.
    handlers.onChange = [events, catchUp, &clock = m_clock](const ChangeRecord &change) {
        if (auto event = translate(change, clock.now())) {
            events->send(std::move(*event));
        }
        std::lock_guard lock(catchUp->mutex);
        // Moves on even when translate gave no event. The max keeps late arrivals from turning it
        // back: with 12:05 noted, a change committed at 12:03 leaves 12:05.
        catchUp->newestChange = std::max(catchUp->newestChange.value_or(change.commitTimestamp),
                                         change.commitTimestamp);
    };
    handlers.onJoined = [events, catchUp, tableName, user, source = m_changes, log = m_log,
                         &clock = m_clock] {
        std::optional<Instant> since;
        {
            std::lock_guard lock(catchUp->mutex);
            // A first join at 12:00:00 reads from 11:59:00. The mark is stored before the read, so
            // if that read fails the next join starts from the same point or a later live change,
            // not from a fresh minute.
            if (!catchUp->newestChange) {
                catchUp->newestChange = clock.now() - kFirstJoinMargin;
            }
            // Copied out so the lock is free during the read and live changes can still be noted.
            since = catchUp->newestChange;
        }
        if (!source) {
            return;
        }
        try {
            for (auto &row : source->changedSince(tableName, user, *since)) {
                const Instant updatedAt = row.updatedAt;
                events->send(RemoteEvent::upsert(std::move(row)));
                // Locked again for each row, because a live change may have raised the mark since
                // the read began. The dereference holds because the mark was set above and nothing
                // resets it.
                std::lock_guard lock(catchUp->mutex);
                catchUp->newestChange = std::max(*catchUp->newestChange, updatedAt);
            }
        } catch (const std::exception &error) {
            // The live changes go on and the next rejoin reads again.
            log->error("catch-up failed table={} reason={}", tableName,
                       Private{std::string(error.what())});
        }
    };
    // Closing the events ends the pump that receives them, and lets SyncEngine see at its next
    // bind that this subscription must be opened again.
    handlers.onEnded = [events] { events->close(); };

    const std::string name = "tolvane:" + tableName + ":" + user;
    // The filter compares the owner as text, so the caller has to pass the ID in the case the
    // service stores; SyncEngine passes it in lower case.
    auto channel =
        m_client.join("realtime:" + name, {tableName, "user_id=eq." + user}, std::move(handlers));
    // Cancelling leaves the channel first and then closes the events, which wakes a receiver still
    // waiting on them.
    auto subscription = std::make_shared<Subscription>(
        [channel, events] {
            channel->leave();
            events->close();
        },
        m_pool);
    return {std::move(events), std::move(subscription)};
}

void SupabaseSubscriptionBackend::updateAccessToken(const std::string &token)
{
    m_client.updateAccessToken(token);
}

} // namespace sayvelo
