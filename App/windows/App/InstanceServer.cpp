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
    for (;;) {
        if (m_connections.size() >= kMaxConnections) {
            // The rest wait in the backlog until a connection here is done.
            m_paused = true;
            m_listenNotifier->setEnabled(false);
            return;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
            case EAGAIN:
#if EAGAIN != EWOULDBLOCK
            case EWOULDBLOCK:
#endif
                m_overloadLogged = false;
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EMFILE:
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
        auto connection = std::make_unique<Connection>();
        auto *raw = connection.get();
        raw->fd = fd;
        raw->notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(raw->notifier, &QSocketNotifier::activated, this,
                [this, raw] { onConnectionReadable(raw); });
        raw->deadline = new QTimer(this);
        raw->deadline->setSingleShot(true);
        connect(raw->deadline, &QTimer::timeout, this, [this, raw] {
            m_log->info("instance.dropped reason=no whole request within {} ms",
                        kRequestDeadline.count());
            finish(raw, SingleInstance::refusedAnswer({"the request did not arrive in time"}));
        });
        raw->deadline->start(kRequestDeadline);
        m_connections.push_back(std::move(connection));
    }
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

void InstanceServer::onConnectionReadable(Connection *connection)
{
    char buffer[4096];
    for (;;) {
        const auto got = ::recv(connection->fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
            connection->received.append(buffer, std::size_t(got));
            if (connection->received.size() > SingleInstance::kMaximumMessageBytes) {
                const auto refusal = std::get<SingleInstance::Refusal>(
                    SingleInstance::decode(connection->received));
                m_log->warn("instance.refused reason={}", refusal.reason);
                finish(connection, SingleInstance::refusedAnswer(refusal));
                return;
            }
            continue;
        }
        if (got == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            finish(connection, std::nullopt);
        }
        return;
    }
    // The sender shut its side: the request is whole.
    if (connection->received.empty()) {
        finish(connection, std::nullopt);
        return;
    }
    auto decoded = SingleInstance::decode(connection->received);
    if (const auto *refusal = std::get_if<SingleInstance::Refusal>(&decoded)) {
        m_log->warn("instance.refused reason={}", refusal->reason);
        finish(connection, SingleInstance::refusedAnswer(*refusal));
        return;
    }
    auto request = std::get<SingleInstance::Request>(std::move(decoded));
    finish(connection, SingleInstance::acceptedAnswer());
    Q_EMIT requestReceived(request);
}

void InstanceServer::finish(Connection *connection, const std::optional<std::string> &answer)
{
    // This may run inside the connection's own notifier signal.
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    connection->deadline->stop();
    connection->deadline->deleteLater();
    if (answer) {
        // A line into an empty socket buffer: never blocks, and a sender already gone is fine.
        (void)::send(connection->fd, answer->data(), answer->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(connection->fd);
    m_connections.remove_if([connection](const auto &held) { return held.get() == connection; });
    // A descriptor and a place are free again.
    resumeAccepting();
}

} // namespace sayvelo
