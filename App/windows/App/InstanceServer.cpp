// Serving forwarded requests over a plain Unix socket, checking each peer's user first.
//
// The socket is our own rather than a QLocalServer: that one closes itself, and removes its
// socket file, the first time accept() fails (as it does once the process runs out of
// descriptors), and says nothing.
#include "App/InstanceServer.hpp"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>

namespace sayvelo {

enum class InstanceServer::Progress {
    /// More may come.
    Waiting,
    /// The sender shut its side.
    Whole,
    /// Longer than a request may be.
    TooLong,
    /// The connection failed.
    Failed,
};

struct InstanceServer::Connection {
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer *deadline = nullptr;
    std::string received;
};

InstanceServer::InstanceServer(PeerUidCheck check, QObject *parent)
    : QObject(parent), m_check(std::move(check)), m_log(Log::make("AppDelegate")),
      m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_listenFd < 0) {
            if (!openListener()) {
                m_retry->start(kAcceptRetryPause);
            }
        } else {
            resumeAccepting();
        }
    });
}

InstanceServer::~InstanceServer()
{
    for (auto &connection : m_connections) {
        ::close(connection->fd);
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
    }
}

bool InstanceServer::listen(const std::filesystem::path &socket)
{
    m_path = socket;
    if (openListener()) {
        m_log->info("instance.listening");
        return true;
    }
    m_retry->start(kAcceptRetryPause);
    return false;
}

bool InstanceServer::openListener()
{
    closeListener();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto &name = m_path.native();
    if (name.size() >= sizeof(address.sun_path)) {
        m_log->error("instance.listen failed reason=the socket path is too long");
        return false;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_log->error("instance.listen failed reason={}", std::strerror(errno));
        return false;
    }
    // The file takes its mode from the socket at bind(): user-only from the first moment.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::unlink(name.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::chmod(name.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        m_log->error("instance.listen failed reason={}", std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_paused = false;
    m_listenNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this,
            &InstanceServer::onListenerReadable);
    return true;
}

void InstanceServer::closeListener()
{
    if (m_listenNotifier != nullptr) {
        // This may run inside the notifier's own signal.
        m_listenNotifier->setEnabled(false);
        m_listenNotifier->deleteLater();
        m_listenNotifier = nullptr;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

void InstanceServer::onListenerReadable()
{
    // The notifier fires again while connections are pending, so a burst is taken in turns with
    // the rest of the main thread's work.
    for (std::size_t turn = 0; turn < kAcceptsPerTurn; ++turn) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
            case EAGAIN:
#if EAGAIN != EWOULDBLOCK
            case EWOULDBLOCK:
#endif
                m_overloadLogged = false;
                m_crowdLogged = false;
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EMFILE:
                // Out of descriptors of our own: one held for a request that has not come whole
                // makes room for the next connection, as it would with the table full.
                if (!m_connections.empty()) {
                    dropOldest("no descriptor free for another connection");
                    continue;
                }
                [[fallthrough]];
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                pauseAccepting(std::strerror(errno));
                return;
            default:
                m_log->error("instance.listener stopped reason={}; listening again",
                             std::strerror(errno));
                if (!openListener()) {
                    m_retry->start(kAcceptRetryPause);
                }
                return;
            }
        }
        if (!SingleInstance::peerIsAllowed(fd, m_check)) {
            m_log->warn("instance.refused reason=peer user not allowed");
            ::close(fd);
            continue;
        }
        take(fd);
    }
}

void InstanceServer::take(int fd)
{
    // A launch writes its whole request as soon as it is connected, so it is usually here by now
    // and is served without waiting for anything.
    std::string received;
    const auto progress = readFrom(fd, received);
    if (progress != Progress::Waiting) {
        auto request = respond(fd, received, progress);
        ::close(fd);
        if (request) {
            Q_EMIT requestReceived(*request);
        }
        return;
    }
    if (m_connections.size() >= kMaxConnections) {
        dropOldest("more than " + std::to_string(kMaxConnections) +
                   " connections waiting for a request");
    }
    auto connection = std::make_unique<Connection>();
    auto *raw = connection.get();
    raw->fd = fd;
    raw->received = std::move(received);
    raw->notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(raw->notifier, &QSocketNotifier::activated, this,
            [this, raw] { onConnectionReadable(raw); });
    raw->deadline = new QTimer(this);
    raw->deadline->setSingleShot(true);
    connect(raw->deadline, &QTimer::timeout, this, [this, raw] {
        m_log->info("instance.dropped reason=no whole request within {} ms",
                    kRequestDeadline.count());
        (void)sendLine(raw->fd,
                       SingleInstance::refusedAnswer({"the request did not arrive in time"}));
        finish(raw);
    });
    raw->deadline->start(kRequestDeadline);
    m_connections.push_back(std::move(connection));
}

void InstanceServer::dropOldest(const std::string &reason)
{
    if (!m_crowdLogged) {
        m_log->warn("instance.dropped reason={}", reason);
        m_crowdLogged = true;
    }
    auto *oldest = m_connections.front().get();
    (void)sendLine(oldest->fd, SingleInstance::refusedAnswer({"too many requests at once"}));
    finish(oldest);
}

void InstanceServer::pauseAccepting(const char *reason)
{
    if (!m_overloadLogged) {
        m_log->warn("instance.accept paused reason={}", reason);
        m_overloadLogged = true;
    }
    m_paused = true;
    m_listenNotifier->setEnabled(false);
    m_retry->start(kAcceptRetryPause);
}

void InstanceServer::resumeAccepting()
{
    if (m_paused && m_listenNotifier != nullptr) {
        m_paused = false;
        m_listenNotifier->setEnabled(true);
    }
}

InstanceServer::Progress InstanceServer::readFrom(int fd, std::string &received)
{
    char buffer[4096];
    for (;;) {
        const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
            received.append(buffer, std::size_t(got));
            if (received.size() > SingleInstance::kMaximumMessageBytes) {
                return Progress::TooLong;
            }
            continue;
        }
        if (got == 0) {
            // The sender shut its side: the request is whole.
            return Progress::Whole;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? Progress::Waiting : Progress::Failed;
    }
}

std::optional<SingleInstance::Request> InstanceServer::respond(int fd, const std::string &received,
                                                               Progress progress)
{
    if (progress == Progress::Failed || (progress == Progress::Whole && received.empty())) {
        return std::nullopt;
    }
    auto decoded = SingleInstance::decode(received);
    if (const auto *refusal = std::get_if<SingleInstance::Refusal>(&decoded)) {
        m_log->warn("instance.refused reason={}", refusal->reason);
        (void)sendLine(fd, SingleInstance::refusedAnswer(*refusal));
        return std::nullopt;
    }
    // The sender takes "ok" for done; one that stopped waiting has shut its side for reading,
    // and then the answer cannot go out and the request is not acted on either.
    if (!sendLine(fd, SingleInstance::acceptedAnswer())) {
        m_log->info("instance.abandoned reason=the sender stopped waiting for the answer");
        return std::nullopt;
    }
    return std::get<SingleInstance::Request>(std::move(decoded));
}

bool InstanceServer::sendLine(int fd, const std::string &line)
{
    // A line into an empty socket buffer: never blocks, and a sender already gone is fine.
    for (;;) {
        const auto sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        return sent == static_cast<ssize_t>(line.size());
    }
}

void InstanceServer::onConnectionReadable(Connection *connection)
{
    const auto progress = readFrom(connection->fd, connection->received);
    if (progress == Progress::Waiting) {
        return;
    }
    auto request = respond(connection->fd, connection->received, progress);
    finish(connection);
    if (request) {
        Q_EMIT requestReceived(*request);
    }
}

void InstanceServer::finish(Connection *connection)
{
    // This may run inside the connection's own notifier signal.
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    connection->deadline->stop();
    connection->deadline->deleteLater();
    ::close(connection->fd);
    m_connections.remove_if([connection](const auto &held) { return held.get() == connection; });
    // A descriptor is free again.
    resumeAccepting();
}

} // namespace sayvelo
