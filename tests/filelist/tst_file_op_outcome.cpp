// The meaning of download and file-operation result codes, headless: every code that has a toast,
// and the neighbours of each group that must stay silent.

#include <vmodel/file_op_outcome.h>

#include <QtTest>

class TestFileOpOutcome : public QObject
{
    Q_OBJECT
private slots:
    void codes_data();
    void codes();
};

// Codes 1 to 3 and 9 to 13 are the ones with an outcome of their own. The rows 0, 4, 8 and 14 sit
// just outside those two ranges, so widening either range by one in either direction makes a row
// fail, and -1 covers input below both.
void TestFileOpOutcome::codes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<FileOpOutcome>("outcome");
    QTest::newRow("done") << 0 << FileOpOutcome::silent;
    QTest::newRow("time-out") << 1 << FileOpOutcome::stalled;
    QTest::newRow("offline") << 2 << FileOpOutcome::offline;
    QTest::newRow("not found") << 3 << FileOpOutcome::notFound;
    QTest::newRow("other failure") << 4 << FileOpOutcome::silent;
    QTest::newRow("below the download checks") << 8 << FileOpOutcome::silent;
    QTest::newRow("bad parameters") << 9 << FileOpOutcome::badParameters;
    QTest::newRow("permission") << 10 << FileOpOutcome::permissionFailed;
    QTest::newRow("md5") << 11 << FileOpOutcome::md5Unavailable;
    QTest::newRow("checksum") << 12 << FileOpOutcome::checksumMismatch;
    QTest::newRow("database") << 13 << FileOpOutcome::databaseFault;
    QTest::newRow("above the download checks") << 14 << FileOpOutcome::silent;
    QTest::newRow("negative") << -1 << FileOpOutcome::silent;
}

void TestFileOpOutcome::codes()
{
    QFETCH(int, code);
    QFETCH(FileOpOutcome, outcome);
    QCOMPARE(fileOpOutcomeOf(code), outcome);
}

// The guiless main creates only a QCoreApplication, which is enough because the mapping is called
// directly and no widget or event loop is involved.
QTEST_GUILESS_MAIN(TestFileOpOutcome)
#include "tst_file_op_outcome.moc"
