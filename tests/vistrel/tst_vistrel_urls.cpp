// Proxy addresses, source kinds, resource ids and byte ranges.

#include <QZVideoTransformer/qzvt_data_range.h>
#include <QZVideoTransformer/qzvt_http_server.h>
#include <QZVideoTransformer/qzvt_resource_info.h>
#include <QZVideoTransformer/qzvt_url_utils.h>

#include <QTest>

#include <limits>

class TestVistrelUrls : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QZVTURLUtils::setNasHttpHost({}); }

    void proxyAddress_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("proxy");   // for the handle "H"
        QTest::addColumn<QString>("served");  // what the proxy fetches
        const QString smbServed = QStringLiteral("smb://192.168.1.2/share/%E7%94%B5%E5%BD%B1/a.mkv");
        QTest::newRow("smb") << QStringLiteral("smb://192.168.1.2/share/电影/a.mkv")
                             << QStringLiteral("http://127.0.0.1:8899/video.mkv?id=H") << smbServed;
        QTest::newRow("smb with user, password and port")
            << QStringLiteral("smb://bob:secret@192.168.1.2:445/share/电影/a.mkv")
            << QStringLiteral("http://127.0.0.1:8899/video.mkv?id=H") << smbServed;
        QTest::newRow("no extension") << QStringLiteral("http://h/stream?id=7")
                                      << QStringLiteral("http://127.0.0.1:8899/video?id=H")
                                      << QStringLiteral("http://h/stream?id=7");
        QTest::newRow("extension from fileName") << QStringLiteral("http://h/stream?id=7&fileName=a.mp4")
                                                 << QStringLiteral("http://127.0.0.1:8899/video.mp4?id=H")
                                                 << QStringLiteral("http://h/stream?id=7&fileName=a.mp4");
        // Names from a server never add to the proxy's own address: no extension then.
        QTest::newRow("extension holding an address")
            << QStringLiteral("http://h/stream?fileName=a.mp4?id=x&url=http://2130706433:P/steal")
            << QStringLiteral("http://127.0.0.1:8899/video?id=H")
            << QStringLiteral("http://h/stream?fileName=a.mp4?id=x&url=http://2130706433:P/steal");
        QTest::newRow("extension of nine characters")
            << QStringLiteral("http://h/a.mkvmkvmkv") << QStringLiteral("http://127.0.0.1:8899/video?id=H")
            << QStringLiteral("http://h/a.mkvmkvmkv");
        QTest::newRow("extension not in ASCII")
            << QStringLiteral("http://h/a.电影") << QStringLiteral("http://127.0.0.1:8899/video?id=H")
            << QStringLiteral("http://h/a.%E7%94%B5%E5%BD%B1");
        QTest::newRow("extension of eight characters")
            << QStringLiteral("http://h/a.Mkv4mkv4") << QStringLiteral("http://127.0.0.1:8899/video.Mkv4mkv4?id=H")
            << QStringLiteral("http://h/a.Mkv4mkv4");
    }
    void proxyAddress()
    {
        QFETCH(QString, source);
        QFETCH(QString, proxy);
        QFETCH(QString, served);
        const QString address = QZVTHttpURL::generateProxyUrlBy(source, "H");
        QCOMPARE(address, proxy);
        QCOMPARE(QZVTRequestUtils::handleOfTarget(address.mid(address.indexOf(QLatin1String("/video"))).toLatin1()),
                 QByteArray("H"));
        QCOMPARE(QZVTHttpURL::servedSource(source).value_or(QString()), served);
    }

    void emptySourceIsNotServed() { QVERIFY(!QZVTHttpURL::servedSource(QString())); }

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

    void secretsNeverKept_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("kept");  // what the masked address still shows
        QTest::newRow("token") << QStringLiteral("http://u:LEAK0@h/f?filenamepath=%2Fa&uploadToken=LEAK1&size=3")
                               << QStringLiteral("http://u:***@h/f?filenamepath=%2Fa&uploadToken=***&size=3");
        QTest::newRow("password, sign and ticket")
            << QStringLiteral("http://h/f?password=LEAK1&sign=LEAK2&ticket=LEAK3&n=a.mkv")
            << QStringLiteral("http://h/f?password=***&sign=***&ticket=***&n=a.mkv");
        QTest::newRow("user information with a space and a question mark")
            << QStringLiteral("smb://my user:p?LEAK1@h/s/a.mkv") << QStringLiteral("@h/s/a.mkv");
        QTest::newRow("token of an address inside the query")
            << QStringLiteral("http://h/v?next=http%3A%2F%2Fn%2Fd%3FuploadToken%3DLEAK1%26x%3D1")
            << QStringLiteral("uploadToken=***");
    }
    void secretsNeverKept()
    {
        // Logs and the index on disk see an address through the process's one redactor.
        QFETCH(QString, source);
        QFETCH(QString, kept);
        for (const QString &masked : {QZVTURLUtils::redactedUrl(source), QZVTURLUtils::urlWithoutToken(source),
                                      QZVTResourceInfo::make(QZVTSourceKind::HTTP, source, QStringLiteral("id")).url}) {
            QVERIFY2(!masked.contains(QLatin1String("LEAK")), qPrintable(masked));
            QVERIFY2(masked.contains(kept), qPrintable(masked));
        }
    }

    void descriptionKeepsEscapes()
    {
        QZVTResourceInfo info =
            QZVTResourceInfo::make(QZVTSourceKind::HTTP, QStringLiteral("http://h/a%2Fb%1.mkv"), QStringLiteral("id"));
        info.fileName = QStringLiteral("b%3.mkv");
        info.fileLength = 5;
        QCOMPARE(info.description(), QStringLiteral("url:http://h/a%2Fb%1.mkv\n fileName:b%3.mkv\n fileLength:5\n"));
    }

    void smbPath()
    {
        QCOMPARE(QZVTURLUtils::filePathFromSMBUrl(QStringLiteral("smb://h/video/a/video/b.mp4")),
                 QStringLiteral("a/video/b.mp4"));
        QCOMPARE(QZVTURLUtils::filePathFromSMBUrl(QStringLiteral("smb://h/share")), QString());
    }

    void smbNamesDecodedOnce_data()
    {
        QTest::addColumn<QString>("source");  // encoded once, as the module hands it over
        QTest::addColumn<QString>("path");    // the file it names inside the share
        QTest::newRow("folder named %2e%2e")
            << QStringLiteral("smb://u:p@h/share/d/%252e%252e/v.mkv") << QStringLiteral("d/%2e%2e/v.mkv");
        QTest::newRow("file named a%2fb") << QStringLiteral("smb://h/share/a%252fb.mkv") << QStringLiteral("a%2fb.mkv");
        QTest::newRow("query and fragment characters")
            << QStringLiteral("smb://h/share/%E7%89%87%261%23%3F.mkv") << QStringLiteral("片&1#?.mkv");
    }
    void smbNamesDecodedOnce()
    {
        // From the source the proxy serves back to the path the SMB client is asked for.
        QFETCH(QString, source);
        QFETCH(QString, path);
        const std::optional<QString> served = QZVTHttpURL::servedSource(source);
        QVERIFY(served);
        QCOMPARE(QZVTURLUtils::filePathFromSMBUrl(*served), path);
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

    void noRangeOfANonPositiveLength_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<qint64>("length");
        const qint64 lowest = std::numeric_limits<qint64>::min();
        for (const QByteArray &field :
             {QByteArray(), QByteArray("bytes=0-"), QByteArray("bytes=0-99"), QByteArray("bytes=-5")}) {
            QTest::addRow("%s of 0", field.constData()) << field << qint64(0);
            QTest::addRow("%s of -1", field.constData()) << field << qint64(-1);
            QTest::addRow("%s of the lowest", field.constData()) << field << lowest;
        }
    }
    void noRangeOfANonPositiveLength()
    {
        QFETCH(QByteArray, field);
        QFETCH(qint64, length);
        const QZVTDataRange range = QZVTRangeSpec::parse(field).resolve(length);
        QVERIFY2(QZVTCheckDataRangeIsInvalid(range),
                 qPrintable(QStringLiteral("%1-%2").arg(range.start).arg(range.end)));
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
