// The running instance's end of the local socket that later launches forward their addresses to.
#pragma once

#include <App/SingleInstance.hpp>
#include <Core/Log.hpp>

#include <QObject>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;
class QTimer;

namespace sayvelo {

/// Listens on a user-only socket and serves one request per connection: it reads until the
/// sender shuts its side, answers "ok" or "refused <reason>" (an oversized, malformed or
/// unacceptable request) and closes; a request is acted on (`requestReceived`) only once its "ok"
/// went out. A connection whose peer the check refuses is closed unread. Pending connections are
/// taken as they come, and one whose request is already whole (as a launch's is) is served there
/// and then; at most `kMaxConnections` wait for the rest of theirs, each at most
/// `kRequestDeadline`, and one more that must wait, or running out of descriptors, drops the one
/// that has waited longest. So however many connections queue ahead of a launch, it is served
/// within moments. With no descriptor to spare otherwise, accepting pauses for
/// `kAcceptRetryPause` instead of closing the listener, and a listener that fails is logged and
/// set up again. Main thread only; owned by the application delegate.
class InstanceServer final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxConnections = 16;
    static constexpr std::chrono::milliseconds kRequestDeadline{2000};
    static constexpr std::chrono::milliseconds kAcceptRetryPause{500};
    /// The most connections taken before the main thread gets on with its other work.
    static constexpr std::size_t kAcceptsPerTurn = 64;

    explicit InstanceServer(PeerUidCheck check = SingleInstance::sameUserOnly(),
                            QObject *parent = nullptr);
    ~InstanceServer() override;

    /// Replaces a stale socket file at `socket` (the caller holds the instance lock) and
    /// listens; false, with a log line, when that fails (it is then tried again later).
    bool listen(const std::filesystem::path &socket);

Q_SIGNALS:
    void requestReceived(const sayvelo::SingleInstance::Request &request);

private:
    struct Connection;
    /// How far reading a connection's request got.
    enum class Progress;

    bool openListener();
    void closeListener();
    void onListenerReadable();
    /// Serves the accepted `fd` now when its request is whole, otherwise holds it.
    void take(int fd);
    /// Refuses and closes the connection that has waited longest for its request, logging
    /// `reason` once until the backlog is empty again.
    void dropOldest(const std::string &reason);
    void pauseAccepting(const char *reason);
    void resumeAccepting();
    void onConnectionReadable(Connection *connection);
    static Progress readFrom(int fd, std::string &received);
    /// Answers what was `received` on `fd`; the request to act on once its "ok" went out.
    std::optional<SingleInstance::Request> respond(int fd, const std::string &received,
                                                   Progress progress);
    /// True when the whole line went out.
    static bool sendLine(int fd, const std::string &line);
    /// Closes and forgets `connection`.
    void finish(Connection *connection);

    PeerUidCheck m_check;
    Logger m_log;
    std::filesystem::path m_path;
    int m_listenFd = -1;
    QSocketNotifier *m_listenNotifier = nullptr;
    /// Accepting again after a pause, or listening again after a failure.
    QTimer *m_retry;
    bool m_paused = false;
    /// One log line per overload: set when accepting pauses, cleared once the backlog is empty.
    bool m_overloadLogged = false;
    /// Likewise for dropping connections to make room.
    bool m_crowdLogged = false;
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace sayvelo
