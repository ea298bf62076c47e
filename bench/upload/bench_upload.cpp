// bench_upload http <size MiB> <pairs>
// Uploads one file through the upload manager to the fake transfer server (pieces, the NAS's MD5
// check, the rename), alternately with one `curl --data-binary` POST of the same file to a raw
// route of that server, and prints "sample upload-http <side> <seconds>" lines for
// bench/lib/report.py. Every upload is compared with the source.

#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/fake_transfer_upload.h"

#include <common/db/file_transfer_database.h>
#include <module/auth/model/auth_info.h>
#include <module/auth/repository/auth_repository.h>
#include <module/upload/upload_data_source.h>
#include <module/upload/upload_item_vmodel.h>
#include <module/upload/upload_manager.h>
#include <platform/app_paths.h>
#include <platform/connectivity.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace testsupport;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QByteArray digest(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return {};
    return hash.result();
}

bool makeFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * kMiB, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = qMin<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

// Spins the loop until done() or the time ran out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_upload: %s\n", what);
    return 1;
}

int runHttp(qint64 size, int pairs)
{
    QTemporaryDir docs, nasRoot, local;
    FakeNasDisk disk(nasRoot.path());
    FakeOperator op;
    const QString raw = nasRoot.path() + QStringLiteral("/raw.bin");
    op.install([&](FakeOperator &o) {
        disk.install(o.control());
        FakeTransferUpload::install(o, nasRoot.path());
        // The floor: the whole file as one raw body, written to the same NAS folder.
        o.transfer().route(QStringLiteral("POST"), QStringLiteral("/bench/raw"), [raw](const RecordedRequest &r) {
            QFile f(raw);
            if (!f.open(QIODevice::WriteOnly) || f.write(r.body) != r.body.size())
                return FakeResponse::envelope(500);
            return FakeResponse::envelope(200, "{\"result\":\"successful\"}");
        });
    });
    platform::AppPaths::setRoot(docs.path());
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    AuthRepository &repo = AuthRepository::instance();
    repo.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(op.authInfoJson()).toVariant().toMap()).value);
    repo.setTransferServerUrl(op.transfer().baseUrl().toString());
    QDir().mkpath(nasRoot.path() + QStringLiteral("/bench"));

    const QString source = local.filePath(QStringLiteral("source.bin"));
    if (!makeFile(source, size))
        return fail("cannot write the source file");
    const QByteArray expected = digest(source);
    std::printf("%lld MiB through the upload manager against one curl POST, %d pairs, server on port %d\n", size / kMiB,
                pairs, op.transfer().port());
    std::fflush(stdout);

    UploadManager &manager = UploadManager::getInstance();
    for (int i = 0; i < pairs; ++i) {
        const QStringList order = i % 2 == 0 ? QStringList{"project", "curl"} : QStringList{"curl", "project"};
        for (const QString &side : order) {
            op.transfer().clearRequests();
            QElapsedTimer clock;
            QString target;
            if (side == QLatin1String("project")) {
                UploadFileInfo info;
                info.fileName = QStringLiteral("up-%1.bin").arg(i);
                info.remotePath = QStringLiteral("/bench");
                info.localPath = source;
                info.fileSize = size;
                clock.start();
                const QList<UploadTaskResult> results = QCoro::waitFor(manager.addUploadFiles({info}));
                if (results.isEmpty() || !results.first().item)
                    return fail("the row was not added");
                QPointer<UploadItemVModel> item = results.first().item;
                if (!waitUntil(
                        [&] {
                            return !item || item->status() == UploadStatus::finish ||
                                   item->status() == UploadStatus::fail;
                        },
                        600000) ||
                    !item || item->status() != UploadStatus::finish)
                    return fail("the upload did not finish");
                target = nasRoot.path() + QStringLiteral("/bench/") + info.fileName;
            } else {
                QProcess curl;
                clock.start();
                curl.start(QStringLiteral("curl"),
                           {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                            QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
                            // No 100-continue round trip: the floor is the bytes alone.
                            QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("--data-binary"),
                            QLatin1Char('@') + source, op.transfer().url(QStringLiteral("/bench/raw"))});
                if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
                    return fail("curl failed");
                target = raw;
            }
            const double seconds = clock.nsecsElapsed() / 1e9;
            if (digest(target) != expected)
                return fail("bytes differ");
            QFile::remove(target);
            std::printf("sample upload-http %s %.6f\n", qPrintable(side), seconds);
            std::fflush(stdout);
        }
    }
    UploadManager::clear();
    FileTransferDatabase::closeDatabase();
    waitUntil([] { return false; }, 50);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 4 && a[1] == QLatin1String("http"))
        return runHttp(a[2].toLongLong() * kMiB, a[3].toInt());
    std::fprintf(stderr, "usage: bench_upload http <size MiB> <pairs>\n");
    return 2;
}
