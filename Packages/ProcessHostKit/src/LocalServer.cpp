// Launch, health wait on the injected clock, stop and reap of a local server child.
#include "ProcessHostKit/LocalServer.hpp"

#include "ProcFiles.hpp"
#include "ProcessHostKit/BackgroundProcess.hpp"
#include "ProcessHostKit/ProcessError.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sayvelo {
namespace {

constexpr const char *kListening = "0A";

// The socket inodes of the listeners in the kernel's table `file` (/proc/net/tcp's form) that
// take connections to 127.0.0.1:`port`: bound to it, to every IPv4 address, or (in tcp6) to
// every address or the IPv4-mapped loopback.
void listenersOnLoopback(const char *file, int port, bool isIPv6, std::set<std::string> &inodes)
{
    std::ifstream table(file);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const auto colon = local.find(':');
        if (!fields || state != kListening || colon == std::string::npos ||
            std::stoi(local.substr(colon + 1), nullptr, 16) != port) {
            continue;
        }
        // The kernel prints each 32-bit word of the address as it lies in memory.
        const auto hex = local.substr(0, colon);
        std::array<std::uint32_t, 4> words{};
        const std::size_t count = isIPv6 ? 4 : 1;
        if (hex.size() != count * 8) {
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = static_cast<std::uint32_t>(std::stoul(hex.substr(i * 8, 8), nullptr, 16));
        }
        bool reachesLoopback = false;
        if (!isIPv6) {
            reachesLoopback = words[0] == htonl(INADDR_LOOPBACK) || words[0] == htonl(INADDR_ANY);
        } else {
            in6_addr address{};
            std::memcpy(&address, words.data(), sizeof address);
            reachesLoopback = IN6_IS_ADDR_UNSPECIFIED(&address) ||
                              (IN6_IS_ADDR_V4MAPPED(&address) &&
                               (words[3] == htonl(INADDR_LOOPBACK) || words[3] == INADDR_ANY));
        }
        if (reachesLoopback) {
            inodes.insert(inode);
        }
    }
}

// Adds the inodes of the sockets process `pid` holds open to `inodes`.
void addSocketsOf(int pid, std::set<std::string> &inodes)
{
    std::error_code error;
    const std::string prefix = "socket:[";
    for (const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(prefix) && target.ends_with("]")) {
            inodes.insert(target.substr(prefix.size(), target.size() - prefix.size() - 1));
        }
    }
}

bool holdsAll(const std::set<std::string> &own, const std::set<std::string> &listeners)
{
    return std::includes(own.begin(), own.end(), listeners.begin(), listeners.end());
}

} // namespace

LocalServer::StartError::StartError(Kind kind, std::optional<std::int32_t> exitCode,
                                    std::string description)
    : m_kind(kind), m_exitCode(exitCode), m_description(std::move(description))
{
}

std::unique_ptr<LocalServer> LocalServer::launch(const Launch &launch)
{
    auto process = BackgroundProcess::launch(launch.executable, launch.args, launch.environment);
    return std::unique_ptr<LocalServer>(new LocalServer(std::move(process)));
}

LocalServer::LocalServer(std::unique_ptr<BackgroundProcess> process) : m_process(std::move(process))
{
}

LocalServer::~LocalServer() = default;

void LocalServer::waitUntilHealthy(Clock &clock, const HealthWait &wait,
                                   const std::function<bool()> &isHealthy, std::stop_token stop)
{
    const auto deadline = clock.monotonicNow() + wait.timeout;
    for (;;) {
        if (wait.whenExited == WhenExited::Fail && !isRunning()) {
            const auto code = exitCode();
            throw StartError(StartError::Kind::Exited, code,
                             "exited with status " + std::to_string(code.value_or(-1)) +
                                 " while starting");
        }
        if (isHealthy()) {
            return;
        }
        if (stop.stop_requested()) {
            throw StartError(StartError::Kind::Cancelled, std::nullopt, "start abandoned");
        }
        if (clock.monotonicNow() >= deadline) {
            throw StartError(
                StartError::Kind::NotHealthy, std::nullopt,
                "did not answer within " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::milliseconds>(wait.timeout)
                            .count()) +
                    " ms");
        }
        if (!clock.sleepFor(std::min(wait.probePeriod, deadline - clock.monotonicNow()), stop)) {
            throw StartError(StartError::Kind::Cancelled, std::nullopt, "start abandoned");
        }
    }
}

int LocalServer::pid() const
{
    return m_process->pid();
}

bool LocalServer::isRunning()
{
    return m_process->isRunning();
}

LocalServer::PortHolder LocalServer::holderOf(int port)
{
    std::set<std::string> listeners;
    listenersOnLoopback("/proc/net/tcp", port, false, listeners);
    listenersOnLoopback("/proc/net/tcp6", port, true, listeners);
    if (listeners.empty()) {
        return PortHolder::Nobody;
    }
    // Read while the server is known to run: once it is reaped its pid may name another process.
    // Whatever it started in its session (a wrapper's server) is its own too; its own sockets
    // are looked at first, which spares reading every process for a server launched directly.
    std::set<std::string> own;
    addSocketsOf(pid(), own);
    if (!holdsAll(own, listeners)) {
        for (const pid_t member : detail::sessionMembers(pid())) {
            addSocketsOf(member, own);
        }
    }
    if (!isRunning()) {
        return PortHolder::Another;
    }
    return holdsAll(own, listeners) ? PortHolder::ThisServer : PortHolder::Another;
}

std::optional<std::int32_t> LocalServer::exitCode()
{
    return m_process->exitCode();
}

void LocalServer::stop(std::chrono::milliseconds grace)
{
    m_process->stop(grace);
}

int freeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw ProcessError::spawnFailed(std::error_code(errno, std::generic_category()).message());
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ::close(fd);
    if (!bound) {
        throw ProcessError::spawnFailed("no free local port");
    }
    return ntohs(address.sin_port);
}

} // namespace sayvelo
