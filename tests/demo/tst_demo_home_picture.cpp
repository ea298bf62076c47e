// The demo program's home picture, run as the README runs it: the real demo host with its fake
// operator, offscreen, in a home of its own.

#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/upload_model_companion.h>
#include <transfer_base/db/upload_model_data.h>
#include <transfer_base/db/upload_table_operation.h>
#include <platform/app_paths.h>

#include <QCoroTask>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kRunMs = 240000;
const QString kFamily = QStringLiteral("13800000000");

}  // namespace

class TestDemoHomePicture : public QObject
{
    Q_OBJECT
private slots:
    void picturesInARowAreAlike();

private:
    // One run of the README's home picture; the transfer card's line it logged, or a fault.
    QString takePicture(const QString &file);
    // The family's own upload rows, from the module's usual folder of the demo's home.
    QList<UploadModelData> familyUploads(const std::optional<UploadModelCompanion> &add = std::nullopt);

    QTemporaryDir m_home;
};

QString TestDemoHomePicture::takePicture(const QString &file)
{
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(QStringLiteral(NAS_DEMO_PROGRAM),
               {QStringLiteral("--mobile"), kFamily, QStringLiteral("--password"), QStringLiteral("Vantorix@2024"),
                QStringLiteral("--accept-consent"), QStringLiteral("--screenshot"), file});
    if (!demo.waitForFinished(kRunMs)) {
        demo.kill();
        demo.waitForFinished();
        return QStringLiteral("the demo did not end");
    }
    const QString log = QString::fromUtf8(demo.readAll());
    if (demo.exitStatus() != QProcess::NormalExit || demo.exitCode() != 0 || !QFileInfo::exists(file))
        return QStringLiteral("the demo failed: ") + log.right(2000);
    const QRegularExpressionMatch card =
        QRegularExpression(QStringLiteral("demo host: transfer card: (.*)")).match(log);
    return card.hasMatch() ? card.captured(1).trimmed() : QStringLiteral("no card logged: ") + log.right(2000);
}

QList<UploadModelData> TestDemoHomePicture::familyUploads(const std::optional<UploadModelCompanion> &add)
{
    platform::AppPaths::setRoot(m_home.filePath(QStringLiteral("data/nimvara_example")));
    QList<UploadModelData> rows;
    {
        TransferDatabases databases;
        FileTransferDatabase *db = databases.transfer(kFamily);
        if (add && QCoro::waitFor(UploadTableOperation::insert(db, *add)) < 0)
            return {};
        rows = QCoro::waitFor(UploadTableOperation::queryAllUploadDatasGet(db)).value.value_or(rows);
    }
    platform::AppPaths::setRoot({});
    return rows;
}

// Each picture shows one running upload, and none leaves anything behind: the next shows the same
// card, and the family's own records are as they were.
void TestDemoHomePicture::picturesInARowAreAlike()
{
    QVERIFY(m_home.isValid());
    const QList<UploadModelData> family = familyUploads(
        UploadModelCompanion::insert(QStringLiteral("/phone/家庭视频.mp4"), QStringLiteral("/phone/家庭视频.mp4"), 1024,
                                     QStringLiteral("mp4"), QStringLiteral("家庭视频.mp4"), QStringLiteral("/"), 7,
                                     QString(), 1700000000000000, 1700000001000000, QString(), 0));
    QCOMPARE(family.size(), 1);
    for (int run = 1; run <= 2; ++run) {
        const QString card = takePicture(m_home.filePath(QStringLiteral("home%1.png").arg(run)));
        QCOMPARE(card, QStringLiteral("当前上传 0/1"));
        QCOMPARE(familyUploads(), family);
    }
}

QTEST_GUILESS_MAIN(TestDemoHomePicture)
#include "tst_demo_home_picture.moc"
