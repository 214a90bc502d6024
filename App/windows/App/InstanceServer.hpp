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
/// unacceptable request) and closes. A connection whose peer the check refuses is closed unread.
/// At most `kMaxConnections` are served at once (the rest wait in the socket's backlog, holding
/// no descriptor here); one that has not sent a whole request within `kRequestDeadline` is
/// dropped. Running out of descriptors pauses accepting for `kAcceptRetryPause` instead of
/// closing the listener, and a listener that fails is logged and set up again. Main thread only;
/// owned by the application delegate.
class InstanceServer final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxConnections = 16;
    static constexpr std::chrono::milliseconds kRequestDeadline{2000};
    static constexpr std::chrono::milliseconds kAcceptRetryPause{500};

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

    bool openListener();
    void closeListener();
    void onListenerReadable();
    void pauseAccepting(const char *reason);
    void resumeAccepting();
    void onConnectionReadable(Connection *connection);
    /// Answers (when there is an answer), closes and forgets `connection`.
    void finish(Connection *connection, const std::optional<std::string> &answer);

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
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace sayvelo
