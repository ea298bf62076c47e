// The preferences file holds the last change whichever way each change was written: a write handed
// to the store's thread never lands after a later change, and the file moves only once its writes
// are in.

#include <platform/preferences_store.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using platform::PreferencesStore;

namespace {

QJsonObject fileAt(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

qint64 storedInt(const QJsonObject &values, const QString &key)
{
    return values.value(key).toObject().value(QStringLiteral("int")).toString().toLongLong();
}

}  // namespace

class TestPreferencesStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void changesLandInTheOrderMade();
    void movingTheFileFinishesItsWritesFirst();
    void aWriteThatFailsSaysSo();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

void TestPreferencesStore::init()
{
    m_path = m_dir.filePath(QStringLiteral("prefs-%1.json").arg(QTest::currentTestFunction()));
    PreferencesStore::instance().setFilePath(m_path);
    PreferencesStore::instance().clear();
}

void TestPreferencesStore::changesLandInTheOrderMade()
{
    PreferencesStore &store = PreferencesStore::instance();
    const QString key = QStringLiteral("count");
    // Many writes queued behind each other, then one written on the spot: the spot write is last.
    QList<QFuture<bool>> queued;
    for (int i = 1; i <= 50; ++i) {
        queued << store.setIntLater(key, i);
        QCOMPARE(store.getInt(key), std::optional<qint64>(i));
    }
    QVERIFY(store.setString(QStringLiteral("name"), QStringLiteral("after")));
    for (QFuture<bool> &written : queued) {
        written.waitForFinished();
        QVERIFY(written.result());
    }
    QJsonObject file = fileAt(m_path);
    QCOMPARE(storedInt(file, key), 50);
    QCOMPARE(file.value(QStringLiteral("name")).toString(), QStringLiteral("after"));

    // And one queued after a spot write overtakes nothing either.
    QVERIFY(store.setInt(key, 7));
    QFuture<bool> last = store.setIntLater(key, 8);
    store.flush();
    QVERIFY(last.isFinished() && last.result());
    QCOMPARE(storedInt(fileAt(m_path), key), 8);
}

void TestPreferencesStore::movingTheFileFinishesItsWritesFirst()
{
    PreferencesStore &store = PreferencesStore::instance();
    QFuture<bool> queued = store.setIntLater(QStringLiteral("count"), 3);
    const QString other = m_dir.filePath(QStringLiteral("other.json"));
    store.setFilePath(other);
    QVERIFY(queued.isFinished() && queued.result());
    QCOMPARE(storedInt(fileAt(m_path), QStringLiteral("count")), 3);
    QVERIFY(!QFile::exists(other));
    QVERIFY(!store.getInt(QStringLiteral("count")));
}

void TestPreferencesStore::aWriteThatFailsSaysSo()
{
    PreferencesStore &store = PreferencesStore::instance();
    // A plain file stands where the file's folder should be made.
    const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
    QFile block(blocked);
    QVERIFY(block.open(QIODevice::WriteOnly));
    block.close();
    store.setFilePath(blocked + QStringLiteral("/prefs.json"));
    QFuture<bool> written = store.setIntLater(QStringLiteral("count"), 1);
    written.waitForFinished();
    QVERIFY(!written.result());
    QCOMPARE(store.getInt(QStringLiteral("count")), std::optional<qint64>(1));
    store.setFilePath(m_path);
}

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
