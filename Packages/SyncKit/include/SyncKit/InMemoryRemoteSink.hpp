// A remote sink that records every call in memory and sends nothing.
#pragma once

#include "SyncKit/RemoteSink.hpp"

#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>

#include <functional>

namespace sayvelo {

/// Runs the optional handler first (outside the lock; its failure fails the call and nothing is
/// recorded), then records the call. Any thread; serialises internally. Owned by the sync
/// engine or the test that makes it.
class InMemoryRemoteSink final : public RemoteSink {
public:
    /// One recorded call: an upsert carries rows, a delete carries ids.
    struct Call {
        enum class Kind { Upsert, Remove };
        Kind kind = Kind::Upsert;
        std::string table;
        std::vector<Payload> rows;
        std::vector<std::string> ids;

        friend bool operator==(const Call &, const Call &) = default;
    };
    /// Sees each call before it is recorded; throws to fail it.
    using Handler = std::function<void(const Call &call)>;

    explicit InMemoryRemoteSink(Handler handler = nullptr);

    void upsert(const std::vector<Payload> &rows, std::string_view table,
                std::stop_token stop = {}) override;
    void remove(const std::vector<std::string> &ids, std::string_view table,
                std::stop_token stop = {}) override;

    /// A copy of the recorded calls, oldest first.
    std::vector<Call> recorded() const;

private:
    void record(Call call);

    const Handler m_handler;
    mutable Mutex m_mutex;
    std::vector<Call> m_calls SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
