// A change of a synced table that the backend announces on a realtime channel.
#pragma once

#include "SyncKit/RemoteRow.hpp"

#include <string>
#include <variant>

namespace sayvelo {

/// A row inserted or updated elsewhere (`upsert`), or deleted elsewhere (`remove`, with the row's
/// id and when the delete was committed). Equal when the case and its contents are equal.
/// Immutable value; any thread.
class RemoteEvent {
public:
    struct Delete {
        std::string id;
        Instant at;
        friend bool operator==(const Delete &, const Delete &) = default;
    };

    static RemoteEvent upsert(RemoteRow row) { return RemoteEvent(std::move(row)); }
    static RemoteEvent remove(std::string id, Instant at)
    {
        return RemoteEvent(Delete{std::move(id), at});
    }

    /// The row of an upsert; null for a delete.
    const RemoteRow *upsertedRow() const { return std::get_if<RemoteRow>(&m_value); }
    /// The id and time of a delete; null for an upsert.
    const Delete *deletion() const { return std::get_if<Delete>(&m_value); }

    friend bool operator==(const RemoteEvent &, const RemoteEvent &) = default;

private:
    explicit RemoteEvent(std::variant<RemoteRow, Delete> value) : m_value(std::move(value)) {}

    std::variant<RemoteRow, Delete> m_value;
};

} // namespace sayvelo
