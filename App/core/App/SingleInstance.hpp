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
#include <vector>

namespace sayvelo {

/// Whether a connecting (or listening) process's user may talk to this one.
using PeerUidCheck = std::function<bool(uid_t peer)>;

/// The pieces of the single-instance rule that need no window system. Stateless namespace.
namespace SingleInstance {

/// The most bytes one forwarded request may have; a longer one is refused whole.
inline constexpr std::size_t kMaximumMessageBytes = 64 * 1024;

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
std::string encode(const Request &request);
/// None when `bytes` is not a complete, well-formed request within the size limit.
std::optional<Request> decode(std::string_view bytes);

/// Only this process's effective user.
PeerUidCheck sameUserOnly();
/// Reads the peer's credentials of the connected Unix socket `fd` (SO_PEERCRED) and asks
/// `check`; false when they cannot be read.
bool peerIsAllowed(int fd, const PeerUidCheck &check);

/// Connects to the running instance's socket, makes sure it belongs to a user `check` allows,
/// and sends `request`. False when nobody listens, the listener is refused or the write fails.
/// Blocks briefly; for the entry of a process that is about to exit.
bool forward(const std::filesystem::path &socket, const Request &request,
             const PeerUidCheck &check);

/// How many times `forwardPatiently` tries, and its pause on the clock after each failure.
inline constexpr int kForwardAttempts = 50;
inline constexpr std::chrono::milliseconds kForwardRetryPause{100};

/// `forward`, tried again after each failure (the running instance may still be setting up its
/// socket), pausing on `clock`: up to `kForwardAttempts` tries, about five seconds. True once a
/// try got through; false when the last pause has passed.
bool forwardPatiently(const std::filesystem::path &socket, const Request &request,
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
