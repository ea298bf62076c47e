// Uploads and downloads one large file through the SMB plug-in's channel and through Samba's
// smbclient on the same throwaway smbd, and prints both throughputs and their ratio.

#include "tests/support/samba_fixture.h"

#include <engine/method_channel.h>
#include <platform/smb/qz_smb_client.h>
#include <plugins/dunmora/native/dunmora_plugin.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

struct Timed
{
    bool ok = false;
    double seconds = 0;
    QString detail;
};

Timed viaPlugin(const engine::MethodChannel &channel, const QString &method, const QVariantMap &args)
{
    QEventLoop loop;
    std::optional<engine::MethodResult> result;
    QElapsedTimer timer;
    timer.start();
    channel.invokeMethod(method, args, [&](engine::MethodResult r) {
        result = std::move(r);
        loop.quit();
    });
    loop.exec();
    Timed t;
    t.seconds = timer.nsecsElapsed() / 1e9;
    const QVariantMap reply = result->value.toMap();
    t.ok = reply.value(QStringLiteral("result")).toBool();
    if (!t.ok)
        t.detail = reply.value(QStringLiteral("error_msg")).toString();
    return t;
}

Timed viaSmbclient(const testsupport::SambaFixture &smb, const QString &authFile, const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("smbclient"),
            {QStringLiteral("//127.0.0.1/share"), QStringLiteral("-p"), QString::number(smb.port()),
             QStringLiteral("-A"), authFile, QStringLiteral("-c"), command});
    Timed t;
    if (!p.waitForStarted(10000)) {
        t.detail = QStringLiteral("smbclient not found (bench/smb/run.sh installs it)");
        return t;
    }
    p.waitForFinished(-1);
    t.seconds = timer.nsecsElapsed() / 1e9;
    t.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!t.ok)
        t.detail = QString::fromLocal8Bit(p.readAll()).trimmed();
    return t;
}

void report(const char *what, const Timed &plugin, const Timed &reference, qint64 bytes)
{
    const double mib = double(bytes) / kMiB;
    if (!plugin.ok || !reference.ok) {
        std::printf("%-8s failed: plug-in %s / smbclient %s\n", what, qPrintable(plugin.detail),
                    qPrintable(reference.detail));
        return;
    }
    const double a = mib / plugin.seconds;
    const double b = mib / reference.seconds;
    std::printf("%-8s plug-in %8.1f MiB/s   smbclient %8.1f MiB/s   ratio %.2f\n", what, a, b, a / b);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("File size in MiB (default 256)."),
                                  QStringLiteral("MiB"), QStringLiteral("256"));
    QCommandLineOption chunkOption(
        QStringLiteral("chunk"), QStringLiteral("SMB client chunk in KiB (default: its own)."), QStringLiteral("KiB"));
    parser.addOptions({sizeOption, chunkOption});
    parser.process(app);
    const qint64 size = parser.value(sizeOption).toLongLong() * kMiB;
    if (parser.isSet(chunkOption))
        platform::QZSMBClient::shared().setChunkSize(parser.value(chunkOption).toLongLong() * 1024);

    QTemporaryDir local;
    testsupport::SambaFixture smb;
    if (!smb.start()) {
        std::fprintf(stderr, "cannot start smbd: %s\n", qPrintable(smb.errorString()));
        return 1;
    }

    const QString source = local.filePath(QStringLiteral("source.bin"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(16 * kMiB, Qt::Uninitialized);
        for (qint64 written = 0; written < size; written += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block.constData(), qMin<qint64>(block.size(), size - written));
        }
    }
    // Credentials go in a file, never on a command line.
    const QString authFile = local.filePath(QStringLiteral("auth"));
    {
        QFile f(authFile);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(QStringLiteral("username = %1\npassword = %2\n").arg(smb.userName(), smb.password()).toUtf8());
    }

    engine::Messenger messenger;
    DunmoraPlugin::registerWith(engine::PluginRegistrar(&messenger, QStringLiteral("dunmora")));
    const engine::MethodChannel channel(&messenger, QStringLiteral("im.torvik.nas.flutter/dunmora"), engine::Side::App);
    const Timed connected = viaPlugin(channel, QStringLiteral("connect"),
                                      {{QStringLiteral("host"), smb.host()},
                                       {QStringLiteral("userName"), smb.userName()},
                                       {QStringLiteral("password"), smb.password()}});
    if (!connected.ok) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(connected.detail));
        return 1;
    }

    std::printf("%lld MiB over smbd on 127.0.0.1:%u, chunk %lld KiB\n", size / kMiB, smb.port(),
                platform::QZSMBClient::shared().chunkSize() / 1024);
    std::fflush(stdout);
    const Timed pluginUp = viaPlugin(channel, QStringLiteral("startUploadTask"),
                                     {{QStringLiteral("taskId"), QStringLiteral("bench-up")},
                                      {QStringLiteral("nasFilePath"), QStringLiteral("/plugin.bin")},
                                      {QStringLiteral("path"), source},
                                      {QStringLiteral("offset"), 0},
                                      {QStringLiteral("size"), size}});
    const Timed referenceUp = viaSmbclient(smb, authFile, QStringLiteral("put \"%1\" reference.bin").arg(source));
    report("upload", pluginUp, referenceUp, size);

    const Timed pluginDown = viaPlugin(channel, QStringLiteral("startDownloadTask"),
                                       {{QStringLiteral("taskId"), QStringLiteral("bench-down")},
                                        {QStringLiteral("nasFilePath"), QStringLiteral("/plugin.bin")},
                                        {QStringLiteral("path"), local.filePath(QStringLiteral("plugin.bin"))},
                                        {QStringLiteral("offset"), 0},
                                        {QStringLiteral("size"), size}});
    const Timed referenceDown = viaSmbclient(
        smb, authFile, QStringLiteral("get reference.bin \"%1\"").arg(local.filePath(QStringLiteral("reference.bin"))));
    report("download", pluginDown, referenceDown, size);
    return 0;
}
