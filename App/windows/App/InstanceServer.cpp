// Accepting forwarded requests, checking each peer's user first.
#include "App/InstanceServer.hpp"

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

namespace sayvelo {

InstanceServer::InstanceServer(PeerUidCheck check, QObject *parent)
    : QObject(parent), m_check(std::move(check)), m_server(new QLocalServer(this)),
      m_log(Log::make("AppDelegate"))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::onNewConnection);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const std::filesystem::path &socket)
{
    const auto name = QString::fromStdString(socket.string());
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        m_log->error("instance.listen failed reason={}", m_server->errorString().toStdString());
        return false;
    }
    m_log->info("instance.listening");
    return true;
}

void InstanceServer::onNewConnection()
{
    while (auto *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (!SingleInstance::peerIsAllowed(int(socket->socketDescriptor()), m_check)) {
            m_log->warn("instance.refused reason=peer user not allowed");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > qint64(SingleInstance::kMaximumMessageBytes)) {
                m_log->warn("instance.refused reason=request too long");
                socket->setProperty("refused", true);
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { onFinished(socket); });
        if (socket->state() != QLocalSocket::ConnectedState) {
            onFinished(socket);
        }
    }
}

void InstanceServer::onFinished(QLocalSocket *socket)
{
    const auto bytes = socket->readAll();
    socket->deleteLater();
    if (bytes.isEmpty() || socket->property("refused").toBool()) {
        return;
    }
    auto request = SingleInstance::decode(std::string_view(bytes.constData(), bytes.size()));
    if (!request) {
        m_log->warn("instance.refused reason=malformed request");
        return;
    }
    Q_EMIT requestReceived(*request);
}

} // namespace sayvelo
