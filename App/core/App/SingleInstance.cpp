// Lock file, runtime folder checks, SO_PEERCRED and the line-based request format.
#include "App/SingleInstance.hpp"

#include "App/AppURL.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sayvelo {
namespace {

constexpr std::string_view kOpenPrefix = "open ";
constexpr std::string_view kReopenLine = "reopen";
constexpr std::string_view kAcceptedAnswer = "ok";
constexpr std::string_view kRefusedPrefix = "refused ";
// An answer is one short line; a peer that sends more is not one of ours.
constexpr std::size_t kMaximumAnswerBytes = 512;

enum class Received { Some, NothingYet, End };

// Appends what `fd` has ready, without waiting.
Received receiveInto(int fd, std::string &answer)
{
    char buffer[kMaximumAnswerBytes];
    for (;;) {
        const auto got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got > 0) {
            answer.append(buffer, std::size_t(got));
            return Received::Some;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Received::NothingYet
                                                                    : Received::End;
    }
}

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

std::optional<SingleInstance::Refusal> SingleInstance::check(const Request &request)
{
    if (request.urls.size() > kMaximumAddresses) {
        return Refusal{"more than " + std::to_string(kMaximumAddresses) +
                       " addresses in one request"};
    }
    std::size_t bytes = request.urls.empty() ? kReopenLine.size() + 1 : 0;
    for (const auto &url : request.urls) {
        if (url.empty()) {
            return Refusal{"an empty address"};
        }
        if (auto reason = AppURL::refusalReason(url)) {
            return Refusal{std::move(*reason)};
        }
        bytes += kOpenPrefix.size() + url.size() + 1;
    }
    if (bytes > kMaximumMessageBytes) {
        return Refusal{"the request is longer than " + std::to_string(kMaximumMessageBytes) +
                       " bytes"};
    }
    return std::nullopt;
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

std::variant<SingleInstance::Request, SingleInstance::Refusal>
SingleInstance::decode(std::string_view bytes)
{
    const Refusal malformed{"malformed request"};
    if (bytes.size() > kMaximumMessageBytes) {
        return Refusal{"the request is longer than " + std::to_string(kMaximumMessageBytes) +
                       " bytes"};
    }
    if (bytes.empty() || bytes.back() != '\n') {
        return malformed;
    }
    Request request;
    bool reopen = false;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const auto line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        if (line == kReopenLine) {
            reopen = true;
        } else if (line.substr(0, kOpenPrefix.size()) == kOpenPrefix) {
            request.urls.emplace_back(line.substr(kOpenPrefix.size()));
        } else {
            return malformed;
        }
    }
    // One request is either a reopen or a list of addresses, never both.
    if (reopen == !request.urls.empty()) {
        return malformed;
    }
    if (auto refusal = check(request)) {
        return std::move(*refusal);
    }
    return request;
}

std::string SingleInstance::acceptedAnswer()
{
    return std::string(kAcceptedAnswer) + "\n";
}

std::string SingleInstance::refusedAnswer(const Refusal &refusal)
{
    return std::string(kRefusedPrefix) + refusal.reason + "\n";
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

SingleInstance::ForwardResult SingleInstance::forward(const std::filesystem::path &socket,
                                                      const Request &request,
                                                      const PeerUidCheck &check)
{
    using Status = ForwardResult::Status;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto &name = socket.native();
    if (name.size() >= sizeof(address.sun_path)) {
        return {};
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    // A listener that stopped taking connections must not hold this launch for ever: the send
    // time-out also bounds the wait in connect() for room in its backlog.
    timeval timeout{};
    timeout.tv_sec = kAnswerTimeout.count();
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        !peerIsAllowed(fd, check)) {
        ::close(fd);
        return {};
    }
    const auto bytes = encode(request);
    for (std::size_t offset = 0; offset < bytes.size();) {
        const auto written = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // The listener may have refused the request before reading all of it; its answer
            // can still be waiting below.
            break;
        }
        offset += std::size_t(written);
    }
    ::shutdown(fd, SHUT_WR);

    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    bool ended = false;
    while (!ended && answer.find('\n') == std::string::npos &&
           answer.size() < kMaximumAnswerBytes) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(left.count()));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0) {
            ended = receiveInto(fd, answer) == Received::End;
        }
    }
    if (!ended && answer.find('\n') == std::string::npos) {
        // Giving up. Once this side is shut for reading the running instance's answer cannot be
        // sent any more, and it acts only on a request whose answer went out; an answer it sent
        // before that is still read here and counts. The kernel orders the two, so both ends
        // agree on whether the request was taken.
        ::shutdown(fd, SHUT_RD);
        while (answer.size() < kMaximumAnswerBytes && receiveInto(fd, answer) == Received::Some) {
        }
    }
    ::close(fd);
    const auto newline = answer.find('\n');
    if (newline == std::string::npos) {
        return {Status::NoAnswer, {}};
    }
    const std::string_view line = std::string_view(answer).substr(0, newline);
    if (line == kAcceptedAnswer) {
        return {Status::Delivered, {}};
    }
    if (line.starts_with(kRefusedPrefix)) {
        return {Status::Refused, Refusal{std::string(line.substr(kRefusedPrefix.size()))}};
    }
    return {Status::NoAnswer, {}};
}

SingleInstance::ForwardResult SingleInstance::forwardPatiently(const std::filesystem::path &socket,
                                                               const Request &request,
                                                               const PeerUidCheck &check,
                                                               Clock &clock)
{
    // An attempt can itself wait (for room in a full backlog), so the tries end on the clock too.
    const auto giveUpAt = clock.monotonicNow() + kForwardAttempts * kForwardRetryPause;
    ForwardResult result;
    for (int attempt = 0; attempt < kForwardAttempts; ++attempt) {
        result = forward(socket, request, check);
        // Once the request went out it is not sent again: the running instance may have taken it.
        if (result.status != ForwardResult::Status::NotReached) {
            return result;
        }
        clock.sleepFor(kForwardRetryPause);
        if (clock.monotonicNow() >= giveUpAt) {
            break;
        }
    }
    return result;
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
