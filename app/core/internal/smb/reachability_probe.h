#pragma once

#include <kit/completion.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

/**
 * The ICMP echo requests of one probe and what may answer them. A raw ICMP socket receives every
 * echo reply on the host, other probes' among them, so a reply counts only when it carries this
 * book's identifier (where the socket keeps it) and random token, and a number that was sent and
 * not yet answered. Nothing in a reply is used as an index before it has passed those checks.
 */
class IcmpEchoBook
{
public:
    static constexpr int kTokenSize = 8;
    static constexpr int kRequestSize = 8 + kTokenSize;

    // `checkId`: the socket keeps the identifier written here (raw sockets; ping sockets set their own).
    IcmpEchoBook(int count, quint16 id, QByteArray token, bool checkId);

    // The next request's packet, checksum included; empty once `count` were sent.
    QByteArray nextRequest();
    // The request number a received datagram answers, marked answered; none for anything else.
    // `ipHeader`: the datagram starts with the IP header (raw sockets).
    std::optional<int> takeReply(QByteArrayView datagram, bool ipHeader);

    int sent() const { return m_sent; }

private:
    int m_count;
    quint16 m_id;
    QByteArray m_token;
    bool m_checkId;
    int m_sent = 0;
    QList<bool> m_answered;
};

/**
 * Asks whether the NAS answers at its home-network address: `count` requests, `intervalMs` apart,
 * each given `timeoutMs`; the test passes only when every request is answered. Requests are ICMP
 * echoes where the process may open an ICMP socket, otherwise TCP connects to the SMB port (the
 * port in the host text, else 445). No shell, no helper program.
 *
 * finished() is emitted exactly once, from the event loop: with the outcome, or with false after
 * cancel(). outcome() is the same answer for a coroutine: the outcome, or none when the probe was
 * cancelled or destroyed first, so a wait never outlives the probe unanswered.
 */
class ReachabilityProbe : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Auto, Icmp, Tcp };
    struct Settings
    {
        int count = 3;
        int intervalMs = 1000;
        int timeoutMs = 2000;
        Mode mode = Mode::Auto;
    };
    // What new probes use (tests shorten the intervals or force a mode).
    static Settings &defaults();

    // `host` as the SMB settings carry it: "a.b.c.d", "a.b.c.d:port" or with "/share" after it.
    ReachabilityProbe(QString host, Settings settings, QObject *parent = nullptr);
    ~ReachabilityProbe() override;

    void start();
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    bool passed() const { return m_passed; }
    // Yields once the probe ends: whether it passed, or none when cancelled or destroyed.
    QCoro::Task<std::optional<bool>> outcome() const { return m_outcome.wait(); }
    QString host() const { return m_host; }
    // Which kind of request was sent ("icmp" or "tcp"), once started.
    QString method() const { return m_method; }

signals:
    void finished(bool passed);

private:
    void sendNext();
    void sendTcp(int index);
    bool openIcmp();
    void sendIcmp(int index);
    void readIcmp();
    void answered(int index, bool ok);
    void finish(bool passed);

    QString m_host;
    Settings m_settings;
    QHostAddress m_address;
    quint16 m_port = 445;
    QString m_method;
    int m_sent = 0;
    int m_answered = 0;
    int m_icmpFd = -1;
    bool m_icmpRaw = false;
    std::unique_ptr<IcmpEchoBook> m_echoes;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_spacing = nullptr;
    QList<QTimer *> m_timeouts;
    QList<bool> m_done;
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_passed = false;
    kit::Completion<std::optional<bool>> m_outcome;
};
