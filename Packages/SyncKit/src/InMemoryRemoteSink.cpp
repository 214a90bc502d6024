// The recording remote sink.
#include "SyncKit/InMemoryRemoteSink.hpp"

namespace sayvelo {

// Keeps a list of the upserts and removals it is given, in the order `record` appends them, and
// lets an optional handler see each one first. Stop tokens are ignored.
InMemoryRemoteSink::InMemoryRemoteSink(Handler handler) : m_handler(std::move(handler)) {}

void InMemoryRemoteSink::upsert(const std::vector<Payload> &rows, std::string_view table,
                                std::stop_token /*stop*/)
{
    record(Call{.kind = Call::Kind::Upsert, .table = std::string(table), .rows = rows, .ids = {}});
}

void InMemoryRemoteSink::remove(const std::vector<std::string> &ids, std::string_view table,
                                std::stop_token /*stop*/)
{
    record(Call{.kind = Call::Kind::Remove, .table = std::string(table), .rows = {}, .ids = ids});
}

std::vector<InMemoryRemoteSink::Call> InMemoryRemoteSink::recorded() const
{
    MutexLock lock(m_mutex);
    return m_calls;
}

void InMemoryRemoteSink::record(Call call)
{
    if (m_handler) {
        // Runs before the lock is taken, so the handler may call `recorded`, which does not yet
        // contain this call. If the handler throws, the call is not recorded.
        m_handler(call);
    }
    MutexLock lock(m_mutex);
    m_calls.push_back(std::move(call));
}

} // namespace sayvelo
