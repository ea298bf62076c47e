/*
 * Tests whether a host answers a set number of spaced requests, by ICMP echo or by TCP connect.
 * start picks the method and queues sendNext, which sends one request, arms its timeout and
 * restarts the spacing timer until the count is reached. Replies, socket errors and timeouts meet
 * in answered, which ends the probe at the first failure or the last success through finish.
 * IcmpEchoBook builds the echo packets and matches datagrams to request numbers, the same indices
 * the probe uses for m_timeouts and m_done.
 */
#include "core/internal/smb/reachability_probe.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Internet checksum: adds the bytes as big-endian 16-bit words, treats an odd last byte as a high
// byte, folds the carries back in and returns the complement. A sum of 0x1fffe folds to 0xfffe + 1
// = 0xffff, so the result is 0.
quint16 checksum(const unsigned char *data, size_t length)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += quint32(data[i] << 8 | data[i + 1]);
    if (length & 1)
        sum += quint32(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

}  // namespace

IcmpEchoBook::IcmpEchoBook(int count, quint16 id, QByteArray token, bool checkId)
    : m_count(count), m_id(id), m_token(std::move(token)), m_checkId(checkId), m_answered(qMax(count, 0), false)
{
    // nextRequest and takeReply copy and compare kTokenSize bytes without looking at the token's
    // length, so a shorter token is padded with zeros and a longer one cut here.
    m_token.resize(kTokenSize, '\0');
}

QByteArray IcmpEchoBook::nextRequest()
{
    if (m_sent >= m_count)
        return {};
    const int index = m_sent++;
    QByteArray packet(kRequestSize, '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(packet.data());
    bytes[0] = ICMP_ECHO;
    bytes[4] = quint8(m_id >> 8);
    bytes[5] = quint8(m_id);
    bytes[6] = quint8(index >> 8);
    bytes[7] = quint8(index);
    std::memcpy(bytes + 8, m_token.constData(), kTokenSize);
    // Bytes 2 and 3 are still zero here: the sum has to be taken with the checksum field cleared,
    // and is stored afterwards.
    const quint16 sum = checksum(bytes, size_t(packet.size()));
    bytes[2] = quint8(sum >> 8);
    bytes[3] = quint8(sum);
    return packet;
}

std::optional<int> IcmpEchoBook::takeReply(QByteArrayView datagram, bool ipHeader)
{
    auto icmp = reinterpret_cast<const unsigned char *>(datagram.data());
    qsizetype length = datagram.size();
    if (ipHeader) {
        if (length < 20)
            return std::nullopt;
        // The low four bits of the first byte give the header length in 32-bit words: 0x45 means 5
        // * 4 = 20 bytes. A length below 20, or one that leaves nothing after the header, is
        // refused before the pointer moves.
        const qsizetype header = qsizetype(icmp[0] & 0x0f) * 4;
        if (header < 20 || header >= length)
            return std::nullopt;
        icmp += header;
        length -= header;
    }
    if (length < kRequestSize || icmp[0] != ICMP_ECHOREPLY || icmp[1] != 0)
        return std::nullopt;
    if (m_checkId && quint16(icmp[4] << 8 | icmp[5]) != m_id)
        return std::nullopt;
    if (std::memcmp(icmp + 8, m_token.constData(), kTokenSize) != 0)
        return std::nullopt;
    const int index = icmp[6] << 8 | icmp[7];
    // m_sent is at most m_count, so a number below it also lies within m_answered. A duplicate of
    // an accepted reply ends here.
    if (index >= m_sent || m_answered.at(index))
        return std::nullopt;
    m_answered[index] = true;
    return index;
}

ReachabilityProbe::Settings &ReachabilityProbe::defaults()
{
    static Settings settings;
    return settings;
}

ReachabilityProbe::ReachabilityProbe(QString host, Settings settings, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_settings(settings)
{
    static const QRegularExpression form(QStringLiteral("^([^:/]+)(?::(\\d+))?"));
    const QRegularExpressionMatch m = form.match(m_host);
    if (m.hasMatch()) {
        // From "a.b.c.d:1445/share" the pattern takes the address and port 1445 and ignores the
        // rest. A host name does not parse as a QHostAddress and leaves it null, which start
        // reports as unreachable.
        m_address = QHostAddress(m.captured(1));
        if (!m.captured(2).isEmpty())
            m_port = quint16(m.captured(2).toUInt());
    }
    m_spacing = new QTimer(this);
    m_spacing->setSingleShot(true);
    connect(m_spacing, &QTimer::timeout, this, &ReachabilityProbe::sendNext);
}

ReachabilityProbe::~ReachabilityProbe()
{
    m_outcome.resolve(std::nullopt);
    if (m_icmpFd >= 0)
        ::close(m_icmpFd);
}

void ReachabilityProbe::start()
{
    if (m_address.isNull() || m_address.protocol() != QAbstractSocket::IPv4Protocol || m_settings.count <= 0) {
        // Nothing we may ask: the NAS counts as unreachable.
        QMetaObject::invokeMethod(
            this, [this] { finish(false); }, Qt::QueuedConnection);
        return;
    }
    const bool icmp = m_settings.mode != Mode::Tcp && openIcmp();
    if (!icmp && m_settings.mode == Mode::Icmp) {
        QMetaObject::invokeMethod(
            this, [this] { finish(false); }, Qt::QueuedConnection);
        return;
    }
    m_method = icmp ? QStringLiteral("icmp") : QStringLiteral("tcp");
    m_done = QList<bool>(m_settings.count, false);
    QMetaObject::invokeMethod(this, &ReachabilityProbe::sendNext, Qt::QueuedConnection);
}

void ReachabilityProbe::cancel()
{
    if (m_finished || m_cancelled)
        return;
    // Set at once so that sendNext and answered do nothing more, while the end itself waits for
    // the event loop.
    m_cancelled = true;
    QMetaObject::invokeMethod(
        this, [this] { finish(false); }, Qt::QueuedConnection);
}

bool ReachabilityProbe::openIcmp()
{
    // Unprivileged ping sockets first; a raw socket where the process holds the right.
    m_icmpFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_icmpFd < 0) {
        m_icmpFd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        m_icmpRaw = m_icmpFd >= 0;
    }
    if (m_icmpFd < 0)
        return false;
    quint32 random[IcmpEchoBook::kTokenSize / sizeof(quint32)];
    QRandomGenerator::global()->fillRange(random);
    QByteArray token(reinterpret_cast<const char *>(random), IcmpEchoBook::kTokenSize);
    // A raw socket keeps the identifier and delivers the IP header, a ping socket does neither, so
    // m_icmpRaw settles both questions, here and in readIcmp.
    m_echoes = std::make_unique<IcmpEchoBook>(m_settings.count, quint16(QRandomGenerator::global()->generate()),
                                              std::move(token), m_icmpRaw);
    m_notifier = new QSocketNotifier(m_icmpFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ReachabilityProbe::readIcmp);
    return true;
}

void ReachabilityProbe::sendNext()
{
    if (m_finished || m_cancelled || m_sent >= m_settings.count)
        return;
    const int index = m_sent++;
    auto *timeout = new QTimer(this);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, this, [this, index] { answered(index, false); });
    timeout->start(m_settings.timeoutMs);
    // Stored before the request goes out, because sendTcp looks the timer up by index.
    m_timeouts.append(timeout);
    if (m_icmpFd >= 0)
        sendIcmp(index);
    else
        sendTcp(index);
    // With the default settings requests leave at about 0, 1000 and 2000 ms, and the first one
    // times out at about 2000 ms, so waits overlap.
    if (m_sent < m_settings.count)
        m_spacing->start(m_settings.intervalMs);
}

void ReachabilityProbe::sendTcp(int index)
{
    auto *socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this, [this, socket, index] {
        socket->abort();
        socket->deleteLater();
        answered(index, true);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, index] {
        socket->deleteLater();
        answered(index, false);
    });
    connect(m_timeouts.at(index), &QTimer::timeout, socket, &QTcpSocket::abort);
    socket->connectToHost(m_address, m_port);
}

void ReachabilityProbe::sendIcmp(int index)
{
    // The book and the probe both count from 0 and advance once per request, so the number in the
    // packet equals index.
    const QByteArray packet = m_echoes->nextRequest();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(m_address.toIPv4Address());
    if (packet.isEmpty() || ::sendto(m_icmpFd, packet.constData(), size_t(packet.size()), 0,
                                     reinterpret_cast<sockaddr *>(&to), sizeof to) < 0)
        QMetaObject::invokeMethod(
            this, [this, index] { answered(index, false); }, Qt::QueuedConnection);
}

void ReachabilityProbe::readIcmp()
{
    char buffer[1500];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(m_icmpFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0)
            return;
        if (ntohl(from.sin_addr.s_addr) != m_address.toIPv4Address())
            continue;
        if (const std::optional<int> index = m_echoes->takeReply(QByteArrayView(buffer, n), m_icmpRaw))
            answered(*index, true);
    }
}

void ReachabilityProbe::answered(int index, bool ok)
{
    // m_done lets the first verdict on a request stand, so a timeout or error that follows a
    // success changes nothing.
    if (m_finished || m_cancelled || index < 0 || index >= m_sent || m_done.at(index))
        return;
    m_done[index] = true;
    m_timeouts.at(index)->stop();
    if (!ok) {
        finish(false);
        return;
    }
    if (++m_answered == m_settings.count)
        finish(true);
}

void ReachabilityProbe::finish(bool passed)
{
    if (m_finished)
        return;
    // Set before anything is resolved or emitted, so a second queued finish, or one caused by a
    // finished() handler, returns at the top.
    m_finished = true;
    m_passed = passed && !m_cancelled;
    m_spacing->stop();
    for (QTimer *t : std::as_const(m_timeouts)) t->stop();
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_outcome.resolve(m_cancelled ? std::nullopt : std::optional<bool>(m_passed));
    emit finished(m_passed);
}
