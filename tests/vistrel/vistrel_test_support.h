#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QZVTDataStorage;

// What a test client got back.
struct ProxyAnswer
{
    bool ok = false;  // a complete answer arrived
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const;
};

// A GET to 127.0.0.1:port with an optional Range field.
ProxyAnswer proxyGet(int port, const QString &proxyUrl, const QByteArray &range = {});
// "/video.mkv?url=..." of a proxy address.
std::string targetOf(const QString &proxyUrl);

QByteArray randomBytes(qint64 size, quint32 seed);

// Whether the proxy lists bytes [from, to] of the source as stored segments, with no download still
// writing into the resource. A player holds its last byte a moment before the proxy renames the
// segment it came from, so a read that must come from the cache waits for this first.
bool segmentsStored(const QZVTDataStorage &storage, const QString &source, qint64 from, qint64 to);
bool writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);

// Makes a Motion-JPEG Matroska video with GStreamer's test source; empty on failure.
QByteArray makeVideo(const QString &path, int frames, int width, int height, const QString &pattern = "smpte");
// Plays an address to its end through souphttpsrc, demuxer and decoder; the tool's output when it failed.
bool playWithGstreamer(const QString &url, QString *output);
// Fetches a whole address with curl into a file; curl's output when it failed.
bool curlDownload(const QString &url, const QString &file, QString *output, const QString &range = {});

// Whether every listening TCP socket on the port is bound to 127.0.0.1 (and at least one is).
bool listensOnLoopbackOnly(int port, QString *found);
