// What the sync engine is doing, as the sidebar and the account pane show it.
#pragma once

#include <cstdint>
#include <string>

namespace sayvelo {

/// `syncing` with the number of rows a pass collected, `error` with the failure texts of the
/// last pass joined by "; ", `offline` while the engine is not running, `idle` when the last pass
/// found nothing to send or sent everything. Equal when case and payload are equal.
/// Immutable value; any thread.
class SyncStatus {
public:
    enum class Kind { Syncing, Error, Offline, Idle };

    static SyncStatus syncing(std::int64_t pending) { return {Kind::Syncing, pending, {}}; }
    static SyncStatus error(std::string reason) { return {Kind::Error, 0, std::move(reason)}; }
    static SyncStatus offline() { return {Kind::Offline, 0, {}}; }
    static SyncStatus idle() { return {Kind::Idle, 0, {}}; }

    Kind kind() const { return m_kind; }
    /// The row count of `syncing`; 0 otherwise.
    std::int64_t pending() const { return m_pending; }
    /// The failure texts of `error`; empty otherwise.
    const std::string &reason() const { return m_reason; }

    friend bool operator==(const SyncStatus &, const SyncStatus &) = default;

private:
    SyncStatus(Kind kind, std::int64_t pending, std::string reason)
        : m_kind(kind), m_pending(pending), m_reason(std::move(reason))
    {
    }

    Kind m_kind;
    std::int64_t m_pending;
    std::string m_reason;
};

} // namespace sayvelo
