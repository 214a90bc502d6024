// Host names looked up on threads of their own, so the caller can stop waiting for a name server
// that does not answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace sayvelo {

/// Looks host names up for connections opened ahead. Each lookup runs on a thread of its own
/// while the caller waits for it until its deadline or stop; a lookup the caller gave up on runs
/// to its end unwatched. A caller asking for a name already being looked up waits for that
/// lookup, and at most `limit` names are looked up at once, so a name server that never answers
/// holds a few lookup threads and never the caller's. Any thread; serialises internally. Owned by
/// whoever opens connections ahead; lookups still running when it is destroyed end on their own.
class NetNameLookups {
public:
    /// Blocks until the numeric addresses of `host` are known, most preferred first; empty when
    /// it has none or the lookup failed. Runs on a lookup thread.
    using Resolver = std::function<std::vector<std::string>(const std::string &host)>;

    /// How many names the system's resolver looks up at once by default.
    static constexpr std::size_t kDefaultLimit = 4;

    /// Through the system's resolver (`getaddrinfo`).
    NetNameLookups();
    NetNameLookups(Resolver resolver, std::size_t limit);
    ~NetNameLookups();
    NetNameLookups(const NetNameLookups &) = delete;
    NetNameLookups &operator=(const NetNameLookups &) = delete;

    /// The numeric addresses of `host`, most preferred first. Empty when it has none, when
    /// `deadline` passes or `stop` is requested before the lookup ends, or when `limit` other
    /// names are being looked up already (or no thread could be started for it).
    std::vector<std::string> find(const std::string &host,
                                  std::chrono::steady_clock::time_point deadline,
                                  const std::stop_token &stop);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace sayvelo
