// Launch, health wait on the injected clock, stop and reap of a local server child.
#include "ProcessHostKit/LocalServer.hpp"

#include "ProcFiles.hpp"
#include "ProcessHostKit/BackgroundProcess.hpp"
#include "ProcessHostKit/ProcessError.hpp"

#include <Core/UniqueFd.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sayvelo {
namespace {

constexpr const char *kListening = "0A";

// Whether a listener bound to `words` (an IPv4 address in the first word, or an IPv6 one in
// all four, each as it lies in memory) takes connections to 127.0.0.1: bound to it, to every
// IPv4 address, or to every address or the IPv4-mapped loopback.
bool reachesLoopback(const std::array<std::uint32_t, 4> &words, bool isIPv6)
{
    if (!isIPv6) {
        return words[0] == htonl(INADDR_LOOPBACK) || words[0] == htonl(INADDR_ANY);
    }
    in6_addr address{};
    std::memcpy(&address, words.data(), sizeof address);
    return IN6_IS_ADDR_UNSPECIFIED(&address) ||
           (IN6_IS_ADDR_V4MAPPED(&address) &&
            (words[3] == htonl(INADDR_LOOPBACK) || words[3] == INADDR_ANY));
}

// The socket inodes of the listeners in the kernel's table `file` (/proc/net/tcp's form) that
// take connections to 127.0.0.1:`port`.
void listenersInTable(const char *file, int port, bool isIPv6,
                      std::vector<LocalServer::Listener> &found)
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
        if (reachesLoopback(words, isIPv6)) {
            const auto number = std::stoull(inode);
            // The table names no cookie: the inode stands for the socket.
            found.push_back({number, number});
        }
    }
}

// The same from the kernel's socket diagnostics, which list the listening sockets alone (the
// tables above list every connection too, and take milliseconds to read on a busy machine).
// False when the kernel does not answer.
bool listenersFromDiagnostics(int port, std::vector<LocalServer::Listener> &found)
{
    const UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd.valid()) {
        return false;
    }
    for (const int family : {AF_INET, AF_INET6}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message.request.sdiag_family = static_cast<std::uint8_t>(family);
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = 1u << TCP_LISTEN;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel),
                     sizeof kernel) < 0) {
            return false;
        }
        alignas(nlmsghdr) char buffer[16384];
        for (bool done = false; !done;) {
            const ssize_t length = ::recv(fd.get(), buffer, sizeof buffer, 0);
            if (length < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            auto remaining = static_cast<unsigned int>(length);
            for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, remaining);
                 header = NLMSG_NEXT(header, remaining)) {
                if (header->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (header->nlmsg_type == NLMSG_ERROR ||
                    header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                    return false;
                }
                const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
                std::array<std::uint32_t, 4> words{};
                std::memcpy(words.data(), socket->id.idiag_src, sizeof words);
                if (ntohs(socket->id.idiag_sport) == port &&
                    reachesLoopback(words, socket->idiag_family == AF_INET6)) {
                    const std::uint64_t cookie = socket->id.idiag_cookie[0] |
                                                 (std::uint64_t{socket->id.idiag_cookie[1]} << 32);
                    found.push_back({cookie, socket->idiag_inode});
                }
            }
            if (length == 0) {
                done = true;
            }
        }
    }
    return true;
}

// Adds the inodes of the sockets process `pid` holds open to `inodes`.
void addSocketsOf(int pid, std::set<std::uint64_t> &inodes)
{
    std::error_code error;
    const std::string prefix = "socket:[";
    for (const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        std::uint64_t inode = 0;
        if (!error && target.starts_with(prefix) && target.ends_with("]") &&
            std::from_chars(target.data() + prefix.size(), target.data() + target.size() - 1, inode)
                    .ec == std::errc()) {
            inodes.insert(inode);
        }
    }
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

std::vector<LocalServer::Listener> LocalServer::listenersOn(int port)
{
    std::vector<Listener> found;
    if (!listenersFromDiagnostics(port, found)) {
        found.clear();
        listenersInTable("/proc/net/tcp", port, false, found);
        listenersInTable("/proc/net/tcp6", port, true, found);
    }
    return found;
}

LocalServer::PortHolder LocalServer::holderOf(int port)
{
    const auto listeners = listenersOn(port);
    if (listeners.empty()) {
        return PortHolder::Nobody;
    }
    MutexLock lock(m_mutex);
    const auto isKnown = [&]() SAYVELO_REQUIRES(m_mutex) {
        for (const auto &listener : listeners) {
            if (!m_ownListeners.contains(listener.socket)) {
                return false;
            }
        }
        return true;
    };
    // A socket once found to be the server's stays its own: its cookie is never given to
    // another. Only a listener not seen before has the server's descriptors looked through.
    if (!isKnown()) {
        // Read while the server is known to run: once it is reaped its pid may name another
        // process. Whatever it started in its session (a wrapper's server) is its own too; its
        // own sockets are looked at first, which spares reading every process for a server
        // launched directly.
        std::set<std::uint64_t> own;
        addSocketsOf(pid(), own);
        const auto inodesHeld = [&] {
            return std::all_of(listeners.begin(), listeners.end(), [&](const Listener &listener) {
                return own.contains(listener.inode);
            });
        };
        if (!inodesHeld()) {
            for (const pid_t member : detail::sessionMembers(pid())) {
                addSocketsOf(member, own);
            }
        }
        for (const auto &listener : listeners) {
            if (own.contains(listener.inode)) {
                m_ownListeners.insert(listener.socket);
            }
        }
    }
    // A server reaped meanwhile stays reaped: what was read of its pid holds no more.
    if (!isRunning()) {
        return PortHolder::Another;
    }
    return isKnown() ? PortHolder::ThisServer : PortHolder::Another;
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
