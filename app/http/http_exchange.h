#pragma once

#include <kit/completion.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class HttpAnswerReader;
class QSslError;
class QTcpSocket;

/**
 * One HTTP/1.1 request and its answer, over a plain connection or over TLS, on the calling
 * thread. Every request of the module goes this one way, whatever its scheme:
 * QNetworkAccessManager hands every request to its own thread and reads answer headers from the
 * socket one byte per system call, which costs far more than the exchange itself. Connections are
 * kept alive and pooled per thread, scheme, host and port, so a later request of that thread
 * neither resolves, connects nor shakes hands again (a socket works only on the thread that made
 * it); an answer that says "close", an HTTP/1.0 answer without keep-alive, or a
 * body delimited by the end of the connection retires its connection, and so does any byte the
 * peer sent that no request asked for. A kept connection that turns out closed before any answer
 * byte arrives is replaced once by a new one, for an idempotent request or one of which no byte
 * left; a POST that went out is never sent twice by the exchange itself.
 *
 * TLS checks the peer against the authorities platform::TlsTrust sets (the system's unless set)
 * and its host name; any certificate error fails the exchange (Failure::tls), none is ever
 * ignored. A kept connection whose peer was checked under a former trust is never used again.
 *
 * Answers are read by an HttpAnswerReader fed with what the socket delivers: bodies framed by
 * Content-Length, chunked coding or the end of the connection (which counts only when it came in
 * order: a reset, or TLS closing without close_notify, fails the exchange), decoded when they
 * come gzip or deflate encoded, with heads and bodies kept in memory bounded. A turn of the event
 * loop reads at most a bounded slice of what the socket holds, and a body kept in memory is read
 * into its place at the cost of its bytes once. done() yields
 * exactly once per exchange, after start(), with the failure (none on an answer); abort() ends
 * the exchange at once with `Failure::aborted` (the connection is dropped), and so does
 * destroying it, so a wait never outlives the exchange. Ending is idempotent: a second abort, or
 * an error the socket reports after the end, changes nothing.
 *
 * Large transfers stream through fixed buffers: body pieces read from local files while they are
 * sent (the socket never holds more than a small window of them, encrypted or not; over a plain
 * connection the kernel moves them from the file itself), and a body consumer that takes the
 * answer's body as it arrives instead of keeping it.
 */
class HttpExchange : public QObject
{
    Q_OBJECT

public:
    // source: a body piece's local file could not be read while it was sent. timedOut: the idle
    // limit passed with no byte moved, or the deadline passed. tls: the handshake failed or the
    // peer's certificate was refused. tooLarge: the head, its trailers or the body went past
    // their limits.
    enum class Failure { none, refused, closed, hostNotFound, protocol, aborted, source, timedOut, tls, tooLarge };
    // Where the exchange is: making the connection (TLS handshake included), handing over the
    // request, waiting for the answer's head, or reading its body.
    enum class Phase { connecting, sending, waiting, receiving };

    // A piece of the request body sent after the in-memory body: `bytes`, or, when `path` is set,
    // the window [offset, offset + length) of that local file.
    struct BodyPiece
    {
        QByteArray bytes;
        QString path;
        qint64 offset = 0;
        qint64 length = 0;
    };
    // Takes the final answer's body piece by piece; false stops the exchange (Failure::aborted).
    using BodyConsumer = std::function<bool(const char *data, qsizetype size)>;

    // `tls`: the exchange speaks TLS to the peer (an https address).
    HttpExchange(QString host, quint16 port, bool tls, QByteArray head, QByteArray body, QObject *parent = nullptr);
    ~HttpExchange() override;

    // All before start(). The head's Content-Length must count the pieces.
    void setBodyPieces(QList<BodyPiece> pieces);
    void setBodyConsumer(BodyConsumer consumer);
    // Ends the exchange with Failure::timedOut once no byte has moved either way for `ms`,
    // counted from start(); none when 0.
    void setIdleLimit(int ms) { m_idleLimitMs = ms; }
    // Ends the exchange with Failure::timedOut once `ms` have passed since start(), whatever
    // moved meanwhile; none when 0.
    void setDeadline(int ms) { m_deadlineMs = ms; }
    // The most body bytes an answer kept in memory may carry (decoded); kMaxAnswerBytes unless set.
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }
    // API answers are envelopes and listings: a page of 1,000 entries of the longest paths is
    // about 10 MiB, a usual one well under 1 MiB.
    static constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

    void start();
    void abort();
    bool isFinished() const { return m_done; }
    // Yields once the exchange ends: its failure, or aborted when it was destroyed first.
    QCoro::Task<Failure> done() const { return m_outcome.wait(); }

    Failure failure() const { return m_failure; }
    int statusCode() const;
    QString reasonPhrase() const;
    // Names in lower case; repeated names joined with ", ".
    const QList<QPair<QByteArray, QByteArray>> &headers() const;
    QByteArray header(QByteArrayView name) const;
    // Empty when a consumer took the body, or once it was taken.
    const QByteArray &body() const;
    // Hands the body kept in memory over as it is, without a copy.
    QByteArray takeBody();
    // Bytes copied out of the socket and into the body kept in memory, with the body so far each
    // time it moved to grow: about its size once (a seam for the tests that keep it so).
    qint64 copiedBytes() const;
    // The whole time limit passed (Failure::timedOut).
    bool passedDeadline() const { return m_passedDeadline; }
    // Where it is now; once ended, where it was when it ended.
    Phase phase() const;
    // Why a body piece could not be read (Failure::source).
    QString sourceError() const { return m_sourceError; }
    // Why TLS failed (Failure::tls).
    QString tlsError() const { return m_tlsError; }

    // Drops every idle connection the calling thread keeps.
    static void closeIdleConnections();
    // Why a hop to `at` is not followed (another scheme, no host, past the hop limit, https to
    // http), as Qt's own network error; NoError when it may be followed.
    static QNetworkReply::NetworkError redirectRefusal(const QUrl &at, int redirects, bool wasTls);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    template <class Socket>
    class Connection;
    struct Holder;

    // Bytes moved in either direction: the idle limit starts over.
    void madeProgress()
    {
        if (m_idleTimer)
            m_sinceProgress.start();
    }
    Holder *holderOf(QTcpSocket *socket) const;
    // A kept connection of this peer that can carry the request, or none.
    QTcpSocket *takeIdle();
    // The connection's peer was checked under the trust in force now (plain ones always are).
    bool trustedNow(QTcpSocket *socket) const;
    void attach(QTcpSocket *socket, bool reused);
    void connectNew();
    void sendRequest();
    // Plain connections: `data` to the kernel at once when nothing of ours waits in the socket
    // before it; what the kernel does not take, to the socket.
    void writePlain(const char *data, qint64 size);
    // Hands the request over piece by piece while the socket holds less than its window (over
    // plain connections only the body pieces: the rest went at once).
    void pump();
    // Plain connections: up to `length` bytes of the open file part from `at` to the connection
    // inside the kernel, no more than the turn has left; what the kernel took (0: nothing, the
    // connection is full or the file ended).
    qint64 sendFileRange(qint64 at, qint64 length, qint64 turn);
    void onConnected();
    void onReadyRead();
    // Hands what the socket holds to the reader, a turn's worth at most.
    void drain();
    // Takes what the socket holds, at most `turn` bytes (the rest goes on in a later turn of the
    // loop); true once the exchange ended.
    bool takeAvailable(qint64 turn);
    // Up to `most` received bytes into `into`: 0 when none are there, -1 when the connection failed.
    qint64 readSocket(char *into, qint64 most);
    void onBytesWritten(qint64 bytes);
    void onClosed();
    void onError();
    void onTlsErrors(const QList<QSslError> &errors);
    // Bytes handed to the socket and not yet to the kernel, encrypted or not.
    qint64 pendingWrite() const;
    // Stops taking the socket's signals (it goes back to the pool or away).
    void release(QTcpSocket *socket);
    // Hands received bytes to the reader; true once the exchange ended.
    bool take(const char *data, qsizetype size);
    // After the reader took bytes (`finished`: it is done with the answer); true once the exchange
    // ended.
    bool settle(bool finished);
    // Ends the exchange as the reader left the answer.
    void finishRead();
    // The peer's end of the connection came in good order: over TLS with its close_notify, over
    // a plain connection with a FIN, not a reset.
    bool endedInOrder() const;
    void finish(Failure failure);

    QString m_host;
    quint16 m_port;
    bool m_tls;
    QString m_poolKey;
    QByteArray m_request;
    QPointer<QTcpSocket> m_socket;
    bool m_reused = false;
    bool m_headSent = false;  // on the current connection
    bool m_pumping = false;
    bool m_drainPosted = false;
    bool m_retried = false;
    bool m_done = false;
    bool m_gotBytes = false;
    Failure m_failure = Failure::none;
    // One timer per exchange, armed once: progress only notes the time, and the timer waits out
    // the rest when it fires (re-arming it on each progress cost more than a small exchange).
    int m_idleLimitMs = 0;
    int m_deadlineMs = 0;
    bool m_passedDeadline = false;
    Phase m_endPhase = Phase::connecting;  // set as it ends
    qint64 m_bodyLimit = kMaxAnswerBytes;
    int m_idleTimer = 0;
    QElapsedTimer m_sinceProgress;
    QElapsedTimer m_sinceStart;

    std::unique_ptr<HttpAnswerReader> m_reader;
    bool m_idempotent = false;  // the method may be sent again by itself
    bool m_sentAny = false;     // a byte of the request reached the kernel on this connection
    bool m_tlsClosed = false;   // the TLS peer said close_notify
    int m_closeWatch = -1;      // a second descriptor of a plain connection whose body ends with it

    qsizetype m_requestSent = 0;  // of m_request, on the current connection
    QList<BodyPiece> m_pieces;
    qsizetype m_pieceAt = 0;
    qint64 m_pieceSent = 0;           // of the current piece
    std::unique_ptr<QFile> m_source;  // made for the first file piece: most requests have none
    QString m_sourceError;
    QString m_tlsError;
    BodyConsumer m_consumer;
    std::unique_ptr<char[]> m_io;  // the fixed buffer of streamed pieces and bodies (kStreamChunk bytes)
    qint64 m_copied = 0;           // out of the socket

    // Resolved by finish() or the destructor, whichever comes first; the waiter resumes as the
    // loop turns again, outside the socket's signals, without a wake-up of its own.
    kit::Completion<Failure> m_outcome{kit::Completion<Failure>::Resume::nextTurn};
};
