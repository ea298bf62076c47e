// The project's side of the SMB benchmark (bench/smb/run.py drives it): one SMB job per process,
// through QZSMBClient, the client every SMB plug-in call ends in.
//
//   bench_smb_transfer serve SHARE_DIR                 starts smbd on the folder, prints "port/user/password"
//                                                      lines, stops when stdin closes
//   bench_smb_transfer download URL USER PASSFILE REMOTE LOCAL
//   bench_smb_transfer upload URL USER PASSFILE LOCAL REMOTE
//   bench_smb_transfer parallel URL USER PASSFILE N REMOTE_PREFIX LOCAL_PREFIX
//                                                      N downloads at once, REMOTE_PREFIX<i> to LOCAL_PREFIX<i>
//   bench_smb_transfer seek URL USER PASSFILE BIG SMALL COUNT
//                                                      64 KiB reads of SMALL, alternately alone and while BIG
//                                                      downloads; prints sample lines of their latency
// The password is read from PASSFILE, never from the command line.

#include "tests/support/samba_fixture.h"

#include <platform/smb/qz_smb_client.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

using platform::QZSMBClient;

namespace {

constexpr qint64 kSeekBytes = 64 * 1024;

bool check(const platform::QZSMBError &error, const char *what)
{
    if (error)
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(error.description));
    return !error;
}

int serve(const QString &shareDir)
{
    testsupport::SambaFixture smb(shareDir);
    if (!smb.start()) {
        std::fprintf(stderr, "cannot start smbd: %s\n", qPrintable(smb.errorString()));
        return 1;
    }
    std::printf("port %u\nuser %s\npassword %s\n", smb.port(), qPrintable(smb.userName()),
                qPrintable(smb.password()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int seek(QZSMBClient &client, const QString &big, const QString &small, int count)
{
    const qint64 smallSize = client.fetchFileInfo(small).value.fileSize;
    if (smallSize < kSeekBytes)
        return 1;
    auto readOnce = [&]() -> double {
        const qint64 offset = QRandomGenerator::global()->bounded(smallSize - kSeekBytes + 1);
        QElapsedTimer t;
        t.start();
        const auto r = client.readRange(small, offset, kSeekBytes);
        const double s = t.nsecsElapsed() / 1e9;
        return r.ok() && r.value.size() == kSeekBytes ? s : -1;
    };
    readOnce();  // this thread's connection is made outside the timed reads
    for (int i = 0; i < count; ++i) {
        const double idle = readOnce();
        std::atomic<bool> started{false};
        std::atomic<bool> stop{false};
        platform::QZSMBError downloadError;
        std::unique_ptr<QThread> download(QThread::create([&] {
            downloadError = client.downloadFileAppend(big, QStringLiteral("/dev/null"), 0, 0, [&](qint64, qint64) {
                started = true;
                return !stop.load();
            });
        }));
        download->start();
        while (!started) QThread::usleep(200);
        QThread::msleep(20);  // well inside the transfer
        const double loaded = readOnce();
        stop = true;
        download->wait();
        if (idle < 0 || loaded < 0 || downloadError.code != ECANCELED) {
            std::fprintf(stderr, "seek run %d failed: %s\n", i, qPrintable(downloadError.description));
            return 1;
        }
        std::printf("sample smb-seek-64k-during-download project %.6f\n", loaded);
        std::printf("sample smb-seek-64k-during-download idle %.6f\n", idle);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 3 && a[1] == QLatin1String("serve"))
        return serve(a[2]);
    if (a.size() < 5) {
        std::fprintf(stderr, "see the head of bench_smb_transfer.cpp for the usage\n");
        return 2;
    }
    QFile passFile(a[4]);
    if (!passFile.open(QIODevice::ReadOnly))
        return 2;
    const QString password = QString::fromUtf8(passFile.readAll().trimmed());
    QZSMBClient &client = QZSMBClient::shared();
    if (!check(client.connectWithUrl(a[2], a[3], password), "connect"))
        return 1;

    const QString mode = a[1];
    if (mode == QLatin1String("download") && a.size() == 7)
        return check(client.downloadFileAppend(a[5], a[6], 0, 0, {}), "download") ? 0 : 1;
    if (mode == QLatin1String("upload") && a.size() == 7)
        return check(client.uploadFile(a[5], a[6], 0, 0, {}), "upload") ? 0 : 1;
    if (mode == QLatin1String("parallel") && a.size() == 8) {
        const int n = a[5].toInt();
        std::vector<platform::QZSMBError> errors(n);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back(QThread::create([&, i] {
                errors[i] = client.downloadFileAppend(a[6] + QString::number(i), a[7] + QString::number(i), 0, 0, {});
            }));
            threads.back()->start();
        }
        bool ok = true;
        for (int i = 0; i < n; ++i) {
            threads[i]->wait();
            ok = check(errors[i], "parallel download") && ok;
        }
        return ok ? 0 : 1;
    }
    if (mode == QLatin1String("seek") && a.size() == 8)
        return seek(client, a[5], a[6], a[7].toInt());
    std::fprintf(stderr, "see the head of bench_smb_transfer.cpp for the usage\n");
    return 2;
}
