// Name lookups on detached threads that share their state with the waiters: `getaddrinfo` cannot
// be interrupted, and with a name server that does not answer it returns only after the
// resolver's own time-outs (ten seconds with the defaults), long after anyone wants the answer.
#include "NetKit/NetNameLookups.hpp"

#include <Core/Mutex.hpp>

#include <array>
#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

namespace sayvelo {
namespace {

std::vector<std::string> systemResolve(const std::string &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return {};
    }
    std::vector<std::string> addresses;
    for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        std::array<char, INET6_ADDRSTRLEN> text{};
        const void *address = nullptr;
        if (entry->ai_family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr;
        } else if (entry->ai_family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr)->sin6_addr;
        }
        if (address && inet_ntop(entry->ai_family, address, text.data(), text.size())) {
            addresses.emplace_back(text.data());
        }
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace

struct NetNameLookups::State {
    /// One name being looked up, and what came of it.
    struct Lookup {
        bool done = false;
        std::vector<std::string> addresses;
    };

    State(Resolver resolver, std::size_t limit) : resolver(std::move(resolver)), limit(limit) {}

    const Resolver resolver;
    const std::size_t limit;
    Mutex mutex;
    std::condition_variable_any ended;
    /// The lookups under way, by name; a lookup leaves when it ends, so nothing is kept.
    std::map<std::string, std::shared_ptr<Lookup>> running SAYVELO_GUARDED_BY(mutex);

    /// On the lookup's own thread; the state lives as long as any of its lookups runs.
    static void run(const std::shared_ptr<State> &state, const std::string &host,
                    const std::shared_ptr<Lookup> &lookup)
    {
        ::pthread_setname_np(::pthread_self(), "sayvelo-lookup");
        std::vector<std::string> addresses;
        try {
            addresses = state->resolver(host);
        } catch (...) {
            // A failed lookup is a name without addresses.
        }
        MutexLock lock(state->mutex);
        lookup->done = true;
        lookup->addresses = std::move(addresses);
        state->running.erase(host);
        state->ended.notify_all();
    }
};

NetNameLookups::NetNameLookups() : NetNameLookups(systemResolve, kDefaultLimit) {}

NetNameLookups::NetNameLookups(Resolver resolver, std::size_t limit)
    : m_state(std::make_shared<State>(std::move(resolver), limit))
{
}

NetNameLookups::~NetNameLookups() = default;

std::vector<std::string> NetNameLookups::find(const std::string &host,
                                              std::chrono::steady_clock::time_point deadline,
                                              const std::stop_token &stop)
{
    if (stop.stop_requested()) {
        return {};
    }
    State &state = *m_state;
    MutexLock lock(state.mutex);
    std::shared_ptr<State::Lookup> lookup;
    if (const auto joined = state.running.find(host); joined != state.running.end()) {
        lookup = joined->second;
    } else {
        if (state.running.size() >= state.limit) {
            return {};
        }
        lookup = std::make_shared<State::Lookup>();
        try {
            std::thread(&State::run, m_state, host, lookup).detach();
        } catch (const std::system_error &) {
            return {};
        }
        state.running.emplace(host, lookup);
    }
    state.ended.wait_until(lock, stop, deadline, [&] { return lookup->done; });
    return lookup->done ? lookup->addresses : std::vector<std::string>{};
}

} // namespace sayvelo
