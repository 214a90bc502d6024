// The realtime subscriptions of the synced tables over the backend service's channels.
#pragma once

#include "SyncKit/RealtimeClient.hpp"
#include "SyncKit/RemoteChangeSource.hpp"
#include "SyncKit/SubscriptionBackend.hpp"

#include <Core/AppClock.hpp>
#include <Core/Log.hpp>

#include <nlohmann/json.hpp>

#include <optional>

namespace sayvelo {

class ThreadPool;

/// Subscribes one channel "tolvane:<table>:<user id>" per table and user, listening to every
/// change of the table whose "user_id" equals the id. Unlike the in-memory backend, its streams
/// keep every event: a burst of changes must not lose any. After every join or rejoin it reads
/// the rows changed since the newest change the channel delivered (or, on the first join, a
/// minute before it) and delivers them first, so a change made while the connection was down is
/// not lost; a failed read is logged and the live changes go on. A join that keeps failing (the
/// client tries it again 7 s apart, five times at most) gives a stream that has already ended.
/// Any thread. Owned by the composition root; borrows the client, the change source (may be
/// null: then nothing is read), the clock and the pool its subscriptions run late cancels on
/// (which must outlive them).
class SupabaseSubscriptionBackend final : public SubscriptionBackend {
public:
    SupabaseSubscriptionBackend(RealtimeClient &client, RemoteChangeSource *changes,
                                const AppClock &clock, ThreadPool &pool);

    SubscriptionHandle subscribe(std::string_view table, std::string_view userID) override;
    void updateAccessToken(const std::string &token) override;

    /// The row a change record holds, or none without a string "id". `updatedAt` is the first
    /// of "updated_at", "created_at" that reads as an internet date and time (1 to 9 fractional
    /// digits or none, "Z" or an offset), else `now`. Every column becomes a payload entry by its
    /// JSON kind; texts stay texts (the synced tables read dates out of their date columns);
    /// objects and arrays become their JSON text.
    static std::optional<RemoteRow> remoteRow(const nlohmann::json &record, Instant now);
    /// The event for a change, or none for a record without a usable "id".
    static std::optional<RemoteEvent> translate(const ChangeRecord &change, Instant now);

private:
    RealtimeClient &m_client;
    RemoteChangeSource *const m_changes;
    const AppClock &m_clock;
    ThreadPool &m_pool;
    const Logger m_log;
};

} // namespace sayvelo
