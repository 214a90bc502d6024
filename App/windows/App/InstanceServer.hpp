// The running instance's end of the local socket that later launches forward their addresses to.
#pragma once

#include <App/SingleInstance.hpp>
#include <Core/Log.hpp>

#include <QObject>

#include <filesystem>

class QLocalServer;
class QLocalSocket;

namespace sayvelo {

/// Listens on a user-only socket and reads one request per connection. A connection whose peer
/// the check refuses is closed unread; an oversized or malformed request is dropped. Main
/// thread only; owned by the application delegate.
class InstanceServer final : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(PeerUidCheck check = SingleInstance::sameUserOnly(),
                            QObject *parent = nullptr);
    ~InstanceServer() override;

    /// Replaces a stale socket file at `socket` (the caller holds the instance lock) and
    /// listens; false, with a log line, when that fails.
    bool listen(const std::filesystem::path &socket);

Q_SIGNALS:
    void requestReceived(const sayvelo::SingleInstance::Request &request);

private:
    void onNewConnection();
    void onFinished(QLocalSocket *socket);

    PeerUidCheck m_check;
    QLocalServer *m_server;
    Logger m_log;
};

} // namespace sayvelo
