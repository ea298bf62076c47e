#pragma once

#include <http/internal/http_transport.h>
#include <login/repository/auth_repository.h>
#include <photo/network_image_loader.h>
#include <photo/photo_view_model.h>
#include "tests/support/phone_scope.h"
#include "tests/support/test_login.h"
#include "tests/support/live_requests.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/test_login.h"
#include <download/downloader/download_path_util.h>

#include <kit/image_cache.h>
#include <platform/app_paths.h>
#include <platform/connectivity.h>

#include <QBuffer>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <limits>
#include <memory>

template <class T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto waiter = task.then([&result](T value) { result = std::move(value); });
    QDeadlineTimer deadline(60000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (!result)
        qFatal("task did not finish within a minute");
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> task)
{
    bool done = false;
    auto waiter = task.then([&done] { done = true; });
    QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (!done)
        qFatal("task did not finish within a minute");
}

// A solid picture of the given size.
inline QByteArray jpegOf(QSize size, QColor colour = QColor(0x3070c0))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(80);
    writer.write(image);
    return out;
}

// An animated GIF of solid frames in the given colours (at most four), each shown delayCs
// hundredths of a second; it repeats for ever when loop is set, else plays once. The image data
// sends a clear code before every pixel, so every code stays three bits wide.
inline QByteArray gifOf(const QList<QColor> &frames, QSize size, int delayCs = 5, bool loop = true)
{
    QByteArray out("GIF89a");
    const auto le16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    le16(size.width());
    le16(size.height());
    out.append(char(0xf1));  // a global table of four colours
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 4; ++i) {
        const QColor c = frames.value(i, Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    if (loop)
        out.append(QByteArray::fromHex("21ff0b") + "NETSCAPE2.0" + QByteArray::fromHex("0301000000"));
    for (int f = 0; f < frames.size(); ++f) {
        out.append(QByteArray::fromHex("21f904"));
        out.append(char(0x04));  // leave the frame in place
        le16(delayCs);
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2c));
        le16(0);
        le16(0);
        le16(size.width());
        le16(size.height());
        out.append(char(0));
        out.append(char(2));  // minimum code size
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        const auto put = [&](int code) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int p = 0; p < size.width() * size.height(); ++p) {
            put(4);  // clear
            put(f);
        }
        put(5);  // end
        if (count > 0)
            data.append(char(bits & 0xff));
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}

inline NasFile photoFile(const QString &folder, const QString &name)
{
    NasFile f;
    f.path = folder;
    f.name = name;
    f.isFile = true;
    f.size = 1000;
    return f;
}

// The operator on loopback with the module signed in: the control server relays the NAS protocol
// onto a throwaway folder, and the transfer server reads full pictures from that folder. While
// stalled, the transfer server holds its answers until release(). The folders are declared first
// so they outlive the servers.
struct PhotoFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    QTemporaryDir docs;
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    std::shared_ptr<testsupport::AnswerGate> gate = std::make_shared<testsupport::AnswerGate>();
    testsupport::FakeOperator op;
    nastest::TestLogin login;

    PhotoFixture()
    {
        platform::AppPaths::setRoot(docs.path());
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        kit::ImageCache::instance().clear();
        PhotoViewModel::setLookupDelayMs(0);
        op.install([this](testsupport::FakeOperator &o) { disk.install(o.control()); });
        op.setNasFolder(nasRoot.path());
        nastest::signInTo(op);
    }

    ~PhotoFixture()
    {
        gate->open();
        login.logout();
        // The next case moves the documents folder.
        DownloadPathUtil::resetForTest();
        NetworkImageLoader::closeIdleConnections();
        HttpTransport::closeIdleConnections();
        QCoreApplication::processEvents();
        testsupport::expectNoLiveRequests(__FILE__, __LINE__);
        // No handler runs once this returns: the members their handlers read go after it.
        op.stop();
    }

    void stall()
    {
        for (const char *path : {"/nasforward/file/download", "/nasforward/getRangeFile",
                                 "/nasforward/file/shard/download", "/nasforward/file/shard/put"})
            op.transfer().holdAnswers(QString::fromLatin1(path), gate, std::numeric_limits<int>::max());
    }
    void release() { gate->open(); }

    QString local(const QString &nasPath) const { return nasRoot.path() + nasPath; }

    void write(const QString &nasPath, const QByteArray &content) const
    {
        QDir().mkpath(QFileInfo(local(nasPath)).absolutePath());
        QFile f(local(nasPath));
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }

    int fullImageRequests() { return op.transfer().requestCount(QStringLiteral("/nasforward/getRangeFile")); }
    // Downloads of the one picture of that name.
    int fullImageRequests(const QString &name)
    {
        int count = 0;
        for (const testsupport::RecordedRequest &r : op.transfer().requests(QStringLiteral("/nasforward/getRangeFile")))
            count += r.queryValue(QStringLiteral("fileName")) == name ? 1 : 0;
        return count;
    }
};
