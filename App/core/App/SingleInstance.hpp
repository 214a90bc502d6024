// What makes one Sayvelo per user: the lock, the socket's place, the peer check and the message.
#pragma once

#include <Core/Clock.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sayvelo {

/// Whether a connecting (or listening) process's user may talk to this one.
using PeerUidCheck = std::function<bool(uid_t peer)>;

/// The pieces of the single-instance rule that need no window system. Stateless namespace.
///
/// The exchange: the later launch connects, writes its request (lines "open <address>", or the
/// one line "reopen") and shuts its side for writing; the running instance answers one line,
/// "ok" or "refused <reason>", and closes. It acts on a request only once its "ok" went out, and
/// a later launch that stops waiting first shuts its side for reading, after which no answer can
/// be sent: so a request the later launch gave up on is never acted on, and one it was told
/// "ok" about always is.
namespace SingleInstance {

/// The most bytes one forwarded request may have; a longer one is refused whole.
inline constexpr std::size_t kMaximumMessageBytes = 64 * 1024;
/// The most addresses one request may carry (the desktop passes one per launch).
inline constexpr std::size_t kMaximumAddresses = 16;

/// The folder that holds the lock and the socket: $XDG_RUNTIME_DIR when it is absolute, a folder
/// owned by this user and closed to everyone else. None otherwise (no safe place to listen).
std::optional<std::filesystem::path> runtimeFolder();
std::filesystem::path socketPath(const std::filesystem::path &folder);
std::filesystem::path lockPath(const std::filesystem::path &folder);

/// A request to the running instance: open these addresses, or (none) bring a window back.
struct Request {
    std::vector<std::string> urls;
    friend bool operator==(const Request &, const Request &) = default;
};

/// Why a request is not taken: the text both ends show the user.
struct Refusal {
    std::string reason;
    friend bool operator==(const Refusal &, const Refusal &) = default;
};

/// None when `request` may be sent and served: at most `kMaximumAddresses` addresses, each one
/// `AppURL` takes in, within `kMaximumMessageBytes` once encoded. The sender checks before
/// connecting, the running instance again on receipt.
std::optional<Refusal> check(const Request &request);
std::string encode(const Request &request);
/// The request in `bytes` once `check` passes it; otherwise why it is refused (also when the
/// bytes are not a complete, well-formed request).
std::variant<Request, Refusal> decode(std::string_view bytes);

/// The answer lines of the exchange.
std::string acceptedAnswer();
std::string refusedAnswer(const Refusal &refusal);

/// Only this process's effective user.
PeerUidCheck sameUserOnly();
/// Reads the peer's credentials of the connected Unix socket `fd` (SO_PEERCRED) and asks
/// `check`; false when they cannot be read.
bool peerIsAllowed(int fd, const PeerUidCheck &check);

/// How one attempt to hand a request over ended.
struct ForwardResult {
    enum class Status {
        /// The running instance took the request.
        Delivered,
        /// It answered that it refuses the request; `refusal` says why.
        Refused,
        /// The request went out but no answer came within `kAnswerTimeout`; the running
        /// instance will not act on it.
        NoAnswer,
        /// Nobody listens, the listener belongs to a user `check` refuses, or the socket could
        /// not be reached in time: nothing was sent.
        NotReached,
    };
    Status status = Status::NotReached;
    Refusal refusal;
};

/// How long one attempt waits to connect, to write, and then in all for the answer.
inline constexpr std::chrono::seconds kAnswerTimeout{5};

/// Connects to the running instance's socket, makes sure it belongs to a user `check` allows,
/// sends `request` and reads the answer. Blocks up to about `kAnswerTimeout` per wait; for the
/// entry of a process that is about to exit.
ForwardResult forward(const std::filesystem::path &socket, const Request &request,
                      const PeerUidCheck &check);

/// How many times `forwardPatiently` tries, and its pause on the clock after each failure.
inline constexpr int kForwardAttempts = 50;
inline constexpr std::chrono::milliseconds kForwardRetryPause{100};

/// `forward`, tried again after each attempt that did not reach the running instance (it may
/// still be setting up its socket), pausing on `clock`: up to `kForwardAttempts` tries, and none
/// begun once five seconds have passed on `clock`. Returns the first attempt that reached it, or
/// the last failure.
ForwardResult forwardPatiently(const std::filesystem::path &socket, const Request &request,
                               const PeerUidCheck &check, Clock &clock);

} // namespace SingleInstance

/// An exclusive lock on a file held for the life of the object: the first process to take it is
/// the running instance. Confined to its creating thread; owned by the process's entry.
class InstanceLock {
public:
    /// Takes the lock at `file` (created with mode 0600) without waiting; none when another
    /// process holds it or the file cannot be opened.
    static std::optional<InstanceLock> tryAcquire(const std::filesystem::path &file);
    InstanceLock(InstanceLock &&other) noexcept;
    InstanceLock &operator=(InstanceLock &&other) noexcept;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace sayvelo
