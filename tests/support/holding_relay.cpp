/*
 * Runs a small TCP server on its own thread and pairs each accepted client with a new connection
 * to the target port. HoldingRelay is the caller's side: it has the worker listen, release and be
 * deleted through blocking calls, so each step is done when the call returns. On the worker,
 * socket signals lead to pump(), which moves bytes and counts them per direction, or to close(),
 * which ends the pair. start() has to come before release().
 */
#include "tests/support/holding_relay.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace testsupport {

class RelayWorker : public QObject
{
public:
    RelayWorker(quint16 targetPort, qint64 holdAfter, std::shared_ptr<std::atomic_bool> holding)
        : m_targetPort(targetPort), m_holdAfter(holdAfter), m_holding(std::move(holding))
    {
    }

    quint16 listen()
    {
        // Created here rather than in the constructor, so that the server and its sockets belong
        // to the relay thread.
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QTcpServer::newConnection, this, &RelayWorker::accept);
        return m_server->serverPort();
    }

    void release()
    {
        m_released = true;
        // pump() may close a link and take it out of m_links, so the loop walks a copy. The call
        // is needed because bytes already buffered raise no new readyRead.
        const QList<std::shared_ptr<Link>> links = m_links;
        for (const auto &link : links) pump(link);
    }

private:
    struct Link
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        qint64 fromServer = 0;
        qint64 fromClient = 0;
    };

    void accept()
    {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            auto link = std::make_shared<Link>();
            link->client = client;
            client->setReadBufferSize(1024 * 1024);
            link->server = new QTcpSocket(this);
            // Held bytes back up into the sender rather than into this process.
            link->server->setReadBufferSize(1024 * 1024);
            m_links.append(link);
            auto onData = [this, link] { pump(link); };
            connect(client, &QTcpSocket::readyRead, this, onData);
            connect(link->server, &QTcpSocket::readyRead, this, onData);
            connect(link->server, &QTcpSocket::connected, this, onData);
            connect(client, &QTcpSocket::disconnected, this, [this, link] { close(link); });
            connect(link->server, &QTcpSocket::disconnected, this, [this, link] {
                // What the server sent before it closed still reaches the client once released.
                if (link->server->bytesAvailable() == 0)
                    close(link);
            });
            // A failed connect raises no disconnected signal, so this is what closes the client
            // then. A remote close is left to the disconnected handler, which spares held bytes.
            connect(link->server, &QTcpSocket::errorOccurred, this, [this, link](QAbstractSocket::SocketError e) {
                if (e != QAbstractSocket::RemoteHostClosedError)
                    close(link);
            });
            link->server->connectToHost(QHostAddress::LocalHost, m_targetPort);
        }
    }

    // Moves what one side sent to the other, up to the hold while unreleased.
    void forward(QTcpSocket *from, QTcpSocket *to, qint64 &carried)
    {
        qint64 allowed = from->bytesAvailable();
        // With a hold at 1000, 900 bytes carried and 300 waiting, 100 go through and 200 stay in
        // the socket's buffer.
        if (!m_released)
            allowed = qMin(allowed, m_holdAfter - carried);
        if (allowed > 0) {
            const QByteArray bytes = from->read(allowed);
            carried += bytes.size();
            to->write(bytes);
        }
        if (!m_released && carried >= m_holdAfter)
            m_holding->store(true);
    }

    void pump(const std::shared_ptr<Link> &link)
    {
        if (!link->client || !link->server)
            return;
        // Client bytes that arrive before the target has accepted stay buffered; the connected
        // signal runs pump() again.
        if (link->server->state() == QAbstractSocket::ConnectedState)
            forward(link->client, link->server, link->fromClient);
        forward(link->server, link->client, link->fromServer);
        if (link->server->state() == QAbstractSocket::UnconnectedState && link->server->bytesAvailable() == 0)
            close(link);
    }

    void close(const std::shared_ptr<Link> &link)
    {
        // A socket still closing emits disconnected from its own destructor; by then it is no
        // longer a QTcpSocket, so nothing of this relay may hear it.
        for (QTcpSocket *socket : {link->client.data(), link->server.data()})
            if (socket)
                socket->disconnect(this);
        if (link->client) {
            link->client->disconnectFromHost();
            // close() can run inside a signal of this very socket, so its deletion waits for the
            // event loop.
            link->client->deleteLater();
        }
        if (link->server) {
            link->server->abort();
            link->server->deleteLater();
        }
        m_links.removeOne(link);
    }

    quint16 m_targetPort;
    qint64 m_holdAfter;
    std::shared_ptr<std::atomic_bool> m_holding;
    QTcpServer *m_server = nullptr;
    QList<std::shared_ptr<Link>> m_links;
    bool m_released = false;
};

HoldingRelay::HoldingRelay(quint16 targetPort, qint64 holdAfter) : m_targetPort(targetPort), m_holdAfter(holdAfter) {}

HoldingRelay::~HoldingRelay()
{
    if (!m_thread)
        return;
    // The worker's sockets must be destroyed on the thread they live on, and before quit() ends
    // the event loop that carries out this call.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

bool HoldingRelay::start()
{
    m_thread = std::make_unique<QThread>();
    m_thread->start();
    m_worker = new RelayWorker(m_targetPort, m_holdAfter, m_holding);
    m_worker->moveToThread(m_thread.get());
    // m_port is written on the relay thread, but the call returns only afterwards, so the caller
    // can read it without a lock. Port 0 means listening failed.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    return m_port != 0;
}

void HoldingRelay::release()
{
    m_holding->store(false);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->release(); }, Qt::BlockingQueuedConnection);
}

}  // namespace testsupport
