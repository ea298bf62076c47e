#include "tests/vistrel/vistrel_test_support.h"
#include "tests/support/listening_sockets.h"

#include <QZVideoTransformer/qzvt_data_storage.h>
#include <QZVideoTransformer/qzvt_url_utils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

#include <httplib.h>

QByteArray ProxyAnswer::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

std::string targetOf(const QString &proxyUrl)
{
    const int slash = proxyUrl.indexOf(QLatin1Char('/'), proxyUrl.indexOf(QLatin1String("://")) + 3);
    return proxyUrl.mid(slash).toStdString();
}

bool segmentsStored(const QZVTDataStorage &storage, const QString &source, qint64 from, qint64 to)
{
    const QString id = QZVTURLUtils::resourceIdWithUrl(QZVTURLUtils::normalizeUrl(source));
    QStringList running;
    // Read from the folder, not the remembered listing: that is what the next request plans with.
    const std::vector<QZVTDataCacheSegment> segments = storage.readCacheWithResourceId(id, &running);
    if (!running.isEmpty())
        return false;
    qint64 next = from;
    for (const QZVTDataCacheSegment &segment : segments) {
        if (segment.range.start > next)
            break;
        next = qMax(next, segment.range.end + 1);
        if (next > to)
            return true;
    }
    return next > to;
}

ProxyAnswer proxyGet(int port, const QString &proxyUrl, const QByteArray &range)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120);
    client.set_url_encode(false);
    httplib::Headers headers;
    if (!range.isEmpty())
        headers.emplace("Range", range.toStdString());
    ProxyAnswer answer;
    std::string body;
    const httplib::Result result = client.Get(targetOf(proxyUrl), headers, [&](const char *data, size_t n) {
        body.append(data, n);
        return true;
    });
    if (!result)
        return answer;
    answer.ok = true;
    answer.status = result->status;
    for (const auto &h : result->headers)
        answer.headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
    answer.body = QByteArray::fromStdString(body);
    return answer;
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    auto *words = reinterpret_cast<quint32 *>(data.data());
    gen.fillRange(words, size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i) data[i] = char(gen.generate());
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray makeVideo(const QString &path, int frames, int width, int height, const QString &pattern)
{
    QProcess gst;
    gst.setProcessChannelMode(QProcess::MergedChannels);
    gst.start(
        QStringLiteral("gst-launch-1.0"),
        {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=%1").arg(frames),
         QStringLiteral("pattern=%1").arg(pattern), QStringLiteral("!"),
         QStringLiteral("video/x-raw,width=%1,height=%2,framerate=25/1").arg(width).arg(height), QStringLiteral("!"),
         QStringLiteral("jpegenc"), QStringLiteral("quality=90"), QStringLiteral("!"), QStringLiteral("matroskamux"),
         QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=%1").arg(path)});
    if (!gst.waitForFinished(120000) || gst.exitCode() != 0) {
        qWarning().noquote() << "gst-launch-1.0 failed:" << gst.readAll();
        return {};
    }
    return readFile(path);
}

bool playWithGstreamer(const QString &url, QString *output)
{
    QProcess gst;
    gst.setProcessChannelMode(QProcess::MergedChannels);
    gst.start(
        QStringLiteral("gst-launch-1.0"),
        {QStringLiteral("souphttpsrc"), QStringLiteral("location=%1").arg(url),
         // Its 15 s default trips on a loaded machine; the wait below bounds the run.
         QStringLiteral("timeout=120"), QStringLiteral("!"), QStringLiteral("matroskademux"), QStringLiteral("!"),
         QStringLiteral("jpegdec"), QStringLiteral("!"), QStringLiteral("fakesink"), QStringLiteral("sync=false")});
    const bool finished = gst.waitForFinished(240000);
    *output = QString::fromLocal8Bit(gst.readAll());
    return finished && gst.exitCode() == 0 && output->contains(QLatin1String("EOS"));
}

bool curlDownload(const QString &url, const QString &file, QString *output, const QString &range)
{
    QProcess curl;
    curl.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-o"), file};
    if (!range.isEmpty())
        args << QStringLiteral("-r") << range;
    curl.start(QStringLiteral("curl"), args << url);
    const bool finished = curl.waitForFinished(240000);
    *output = QString::fromLocal8Bit(curl.readAll());
    return finished && curl.exitCode() == 0;
}

bool listensOnLoopbackOnly(int port, QString *found)
{
    const QList<testsupport::ListeningSocket> sockets = testsupport::listeningSockets(quint16(port));
    bool onlyLoopback = true;
    for (const testsupport::ListeningSocket &socket : sockets) {
        *found += socket.table + QLatin1Char(' ') + QString::fromLatin1(socket.localAddress) + QLatin1Char('\n');
        // 127.0.0.1 in the table's little-endian hex.
        if (!socket.localAddress.startsWith("0100007F:"))
            onlyLoopback = false;
    }
    return !sockets.isEmpty() && onlyLoopback;
}
