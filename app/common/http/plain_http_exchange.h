#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QTcpSocket;

/**
 * One HTTP/1.1 request and its answer over a plain (unencrypted) connection, on the calling
 * thread. The API's small requests go this way: QNetworkAccessManager hands every request to its
 * own thread and reads answer headers from the socket one byte per system call, which costs far
 * more than the exchange itself. Connections are kept alive and pooled per host and port, so a
 * later request neither resolves nor connects again; an answer that says "close", an HTTP/1.0
 * answer without keep-alive, or a body delimited by the end of the connection retires its
 * connection. A kept connection that turns out closed before any answer byte arrives is
 * replaced once by a new one, as QNetworkAccessManager does.
 *
 * Answers are read from buffered chunks; bodies framed by Content-Length, chunked coding or the
 * end of the connection. `finished` is emitted exactly once, after start(); abort() ends the
 * exchange at once with `Failure::aborted` (the connection is dropped).
 */
class PlainHttpExchange : public QObject
{
    Q_OBJECT

public:
    enum class Failure { none, refused, closed, hostNotFound, protocol, aborted };

    PlainHttpExchange(QString host, quint16 port, QByteArray head, QByteArray body, QObject *parent = nullptr);
    ~PlainHttpExchange() override;

    void start();
    void abort();
    bool isFinished() const { return m_done; }

    Failure failure() const { return m_failure; }
    int statusCode() const { return m_status; }
    QString reasonPhrase() const { return m_reason; }
    // Names as sent; repeated names joined with ", ".
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    QByteArray header(const QByteArray &lowerName) const;
    const QByteArray &body() const { return m_body; }

    // Drops every pooled idle connection.
    static void closeIdleConnections();

signals:
    // Bytes moved in either direction: the caller's time-out starts over.
    void progressed();
    void finished();

private:
    void attach(QTcpSocket *socket, bool reused);
    void onReadyRead();
    void onClosed();
    void onError();
    // Parses what the buffer holds; true once the whole answer is in.
    bool parse();
    bool parseHead(qsizetype end);
    // Returns false when more bytes are needed; sets m_failure on bad framing.
    bool parseChunks();
    void finish(Failure failure);

    enum class BodyFraming { none, length, chunked, untilClose };

    QString m_host;
    quint16 m_port;
    QString m_poolKey;
    QByteArray m_request;
    QPointer<QTcpSocket> m_socket;
    bool m_reused = false;
    bool m_retried = false;
    bool m_done = false;
    bool m_gotBytes = false;
    Failure m_failure = Failure::none;

    QByteArray m_buffer;  // received bytes not yet consumed
    bool m_haveHead = false;
    int m_status = -1;
    QString m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    BodyFraming m_framing = BodyFraming::none;
    qint64 m_remaining = 0;  // bytes left of the body (length framing) or of the current chunk
    bool m_inChunkData = false;
    bool m_keepAlive = true;
    QByteArray m_body;
};
