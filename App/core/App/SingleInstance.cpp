// Lock file, runtime folder checks, SO_PEERCRED and the line-based request format.
#include "App/SingleInstance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sayvelo {
namespace {

constexpr std::string_view kOpenPrefix = "open ";
constexpr std::string_view kReopenLine = "reopen";

} // namespace

std::optional<std::filesystem::path> SingleInstance::runtimeFolder()
{
    const char *value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(value, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path SingleInstance::socketPath(const std::filesystem::path &folder)
{
    return folder / "sayvelo.socket";
}

std::filesystem::path SingleInstance::lockPath(const std::filesystem::path &folder)
{
    return folder / "sayvelo.lock";
}

std::string SingleInstance::encode(const Request &request)
{
    if (request.urls.empty()) {
        return std::string(kReopenLine) + "\n";
    }
    std::string out;
    for (const auto &url : request.urls) {
        out += std::string(kOpenPrefix) + url + "\n";
    }
    return out;
}

std::optional<SingleInstance::Request> SingleInstance::decode(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > kMaximumMessageBytes || bytes.back() != '\n') {
        return std::nullopt;
    }
    Request request;
    bool reopen = false;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const auto line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        if (line == kReopenLine) {
            reopen = true;
        } else if (line.substr(0, kOpenPrefix.size()) == kOpenPrefix &&
                   line.size() > kOpenPrefix.size()) {
            request.urls.emplace_back(line.substr(kOpenPrefix.size()));
        } else {
            return std::nullopt;
        }
    }
    // One request is either a reopen or a list of addresses, never both.
    if (reopen == !request.urls.empty()) {
        return std::nullopt;
    }
    return request;
}

PeerUidCheck SingleInstance::sameUserOnly()
{
    return [own = ::geteuid()](uid_t peer) { return peer == own; };
}

bool SingleInstance::peerIsAllowed(int fd, const PeerUidCheck &check)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return false;
    }
    return check && check(credentials.uid);
}

bool SingleInstance::forward(const std::filesystem::path &socket, const Request &request,
                             const PeerUidCheck &check)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto &name = socket.native();
    if (name.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool sent = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
                peerIsAllowed(fd, check);
    const auto bytes = encode(request);
    for (std::size_t offset = 0; sent && offset < bytes.size();) {
        const auto written = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        sent = written > 0;
        offset += sent ? std::size_t(written) : 0;
    }
    ::close(fd);
    return sent;
}

bool SingleInstance::forwardPatiently(const std::filesystem::path &socket, const Request &request,
                                      const PeerUidCheck &check, Clock &clock)
{
    for (int attempt = 0; attempt < kForwardAttempts; ++attempt) {
        if (forward(socket, request, check)) {
            return true;
        }
        clock.sleepFor(kForwardRetryPause);
    }
    return false;
}

std::optional<InstanceLock> InstanceLock::tryAcquire(const std::filesystem::path &file)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

InstanceLock &InstanceLock::operator=(InstanceLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace sayvelo
