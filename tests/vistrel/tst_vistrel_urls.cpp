// Proxy addresses, source kinds, resource ids and byte ranges.

#include <QZVideoTransformer/qzvt_data_range.h>
#include <QZVideoTransformer/qzvt_url_utils.h>

#include <QTest>

class TestVistrelUrls : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QZVTURLUtils::setNasHttpHost({}); }

    void proxyAddress_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("proxy");
        const QString smb = QStringLiteral(
            "http://localhost:8899/video.mkv?url=smb%3A%2F%2F192.168.1.2%2Fshare%2F%E7%94%B5%E5%BD%B1%2Fa.mkv");
        QTest::newRow("smb") << QStringLiteral("smb://192.168.1.2/share/电影/a.mkv") << smb;
        QTest::newRow("smb with user, password and port")
            << QStringLiteral("smb://bob:secret@192.168.1.2:445/share/电影/a.mkv") << smb;
        QTest::newRow("no extension") << QStringLiteral("http://h/stream?id=7")
                                      << QStringLiteral(
                                             "http://localhost:8899/video?url=http%3A%2F%2Fh%2Fstream%3Fid%3D7");
        QTest::newRow("extension from fileName")
            << QStringLiteral("http://h/stream?id=7&fileName=a.mp4")
            << QStringLiteral(
                   "http://localhost:8899/video.mp4?url=http%3A%2F%2Fh%2Fstream%3Fid%3D7%26fileName%3Da.mp4");
    }
    void proxyAddress()
    {
        QFETCH(QString, source);
        QFETCH(QString, proxy);
        QCOMPARE(QZVTHttpURL::generateProxyUrlBy(source).value_or(QString()), proxy);
    }

    void emptySourceHasNoProxyAddress() { QVERIFY(!QZVTHttpURL::generateProxyUrlBy(QString())); }

    void sourceKinds()
    {
        const QString address = QStringLiteral("http://192.168.1.5:8080/f?x=1");
        QCOMPARE(QZVTURLUtils::kindOfUrl(address), QZVTSourceKind::HTTP);
        QZVTURLUtils::setNasHttpHost(QStringLiteral("192.168.1.5"));
        QCOMPARE(QZVTURLUtils::kindOfUrl(address), QZVTSourceKind::NAS);
        QCOMPARE(QZVTURLUtils::kindOfUrl(QStringLiteral("smb://192.168.1.5/s/a.mkv")), QZVTSourceKind::SMB);
    }

    void nasResourceIdIgnoresToken()
    {
        QZVTURLUtils::setNasHttpHost(QStringLiteral("192.168.1.5"));
        const QString a = QStringLiteral(
            "http://192.168.1.5/nasforward/file/shard/download?filenamepath=%2Fa.mkv"
            "&fileName=a.mkv&md5=x&size=10&uploadToken=T1");
        QString b = a;
        b.replace(QLatin1String("T1"), QLatin1String("T2"));
        QCOMPARE(QZVTURLUtils::resourceIdWithUrl(a), QZVTURLUtils::resourceIdWithUrl(b));
        QCOMPARE(QZVTURLUtils::resourceIdWithUrl(a).size(), 32);
        const QString bare = QStringLiteral("http://192.168.1.5/a.mkv");
        QCOMPARE(QZVTURLUtils::resourceIdWithUrl(bare), QZVTCommonUtils::MD5WithString(bare));
    }

    void tokensNeverKept()
    {
        const QString a = QStringLiteral("http://u:p@h/f?filenamepath=%2Fa&uploadToken=SECRET&size=3");
        QCOMPARE(QZVTURLUtils::urlWithoutToken(a), QStringLiteral("http://h/f?filenamepath=%2Fa&size=3"));
        QCOMPARE(QZVTURLUtils::redactedUrl(a),
                 QStringLiteral("http://***@h/f?filenamepath=%2Fa&uploadToken=***&size=3"));
    }

    void smbPath()
    {
        QCOMPARE(QZVTURLUtils::filePathFromSMBUrl(QStringLiteral("smb://h/video/a/video/b.mp4")),
                 QStringLiteral("a/video/b.mp4"));
        QCOMPARE(QZVTURLUtils::filePathFromSMBUrl(QStringLiteral("smb://h/share")), QString());
    }

    void escapesKeptOnce()
    {
        // An address that arrives escaped reaches its server as written; a plain one is escaped once.
        QCOMPARE(QZVTURLUtils::normalizeUrl(QStringLiteral("http://h/a?p=%2F%E7%9B%B8&n=a b")),
                 QStringLiteral("http://h/a?p=%2F%E7%9B%B8&n=a%20b"));
        QCOMPARE(QZVTURLUtils::normalizeUrl(QStringLiteral("smb://h/s/100%.mkv")),
                 QStringLiteral("smb://h/s/100%25.mkv"));
    }

    void rangeFunctions()
    {
        QCOMPARE(QZVTGetLengthOfRange(QZVTMakeRange(10, 19)), 10);
        QCOMPARE(QZVTGetLengthOfRange(QZVTDataRangeInvalid()), 0);
        QCOMPARE(QZVTGetHttpHeaderFieldValue(QZVTMakeRange(0, 1)), QStringLiteral("bytes=0-1"));
        QCOMPARE(QZVTGetHttpHeaderFieldValue(QZVTDataRangeInvalid()), QString());
    }

    void rangeResolution_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<qint64>("start");  // -1: unsatisfiable
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("partial");
        QTest::newRow("first") << QByteArray("bytes=0-99") << 0LL << 99LL << true;
        QTest::newRow("middle") << QByteArray("bytes=400-499") << 400LL << 499LL << true;
        QTest::newRow("last") << QByteArray("bytes=900-999") << 900LL << 999LL << true;
        QTest::newRow("past the end is cut") << QByteArray("bytes=900-5000") << 900LL << 999LL << true;
        QTest::newRow("open-ended") << QByteArray("bytes=100-") << 100LL << 999LL << true;
        QTest::newRow("suffix") << QByteArray("bytes=-300") << 700LL << 999LL << true;
        QTest::newRow("suffix longer than file") << QByteArray("bytes=-5000") << 0LL << 999LL << true;
        QTest::newRow("start at length") << QByteArray("bytes=1000-") << -1LL << 0LL << true;
        QTest::newRow("start past length") << QByteArray("bytes=2000-2100") << -1LL << 0LL << true;
        QTest::newRow("suffix of nothing") << QByteArray("bytes=-0") << -1LL << 0LL << true;
        QTest::newRow("no field") << QByteArray() << 0LL << 999LL << false;
        QTest::newRow("several ranges") << QByteArray("bytes=0-1,5-9") << 0LL << 999LL << false;
        QTest::newRow("other unit") << QByteArray("items=0-1") << 0LL << 999LL << false;
        QTest::newRow("value past 32 bits") << QByteArray("bytes=4294967296-") << -1LL << 0LL << true;
    }
    void rangeResolution()
    {
        QFETCH(QByteArray, field);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, partial);
        const QZVTRangeSpec spec = QZVTRangeSpec::parse(field);
        QCOMPARE(spec.isPartial(), partial);
        const QZVTDataRange range = spec.resolve(1000);
        if (start < 0) {
            QVERIFY(QZVTCheckDataRangeIsInvalid(range));
        } else {
            QCOMPARE(range.start, start);
            QCOMPARE(range.end, end);
        }
    }

    void bigFileRange()
    {
        const qint64 size = 6LL * 1024 * 1024 * 1024;
        const QZVTDataRange range = QZVTRangeSpec::parse("bytes=5368709120-").resolve(size);
        QCOMPARE(range.start, 5368709120LL);
        QCOMPARE(range.end, size - 1);
    }
};

QTEST_GUILESS_MAIN(TestVistrelUrls)
#include "tst_vistrel_urls.moc"
