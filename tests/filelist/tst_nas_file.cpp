#include <protocol/entity/nas_file.h>

#include <core/utils/sort_util.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QtTest>

#include <algorithm>
#include <random>

using OptText = std::optional<QString>;

namespace {
NasFile file(OptText name, OptText path, std::optional<bool> isFile = true)
{
    NasFile f;
    f.name = std::move(name);
    f.path = std::move(path);
    f.isFile = isFile;
    return f;
}

NasFile timed(std::optional<qint64> mtime, std::optional<qint64> index, const QString &name = QStringLiteral("f"))
{
    NasFile f = file(name, QStringLiteral("/"));
    f.mtime = mtime;
    f.index = index;
    return f;
}
}  // namespace

class TestNasFile : public QObject
{
    Q_OBJECT
private slots:
    void intactPath();
    void fromRawRow();
    void typesOfEntries();
    void equalityIgnoresPhoneFields();
    void orderByTimeThenIndex();
    void orderIsTotalOnMissingAndEqualValues();
    void nameOrderFollowsEveryRename();
    void uniqueKeyWritesNullForAbsent();
    void parentDirName();
    void namedCopyAndItem();
};

void TestNasFile::intactPath()
{
    QCOMPARE(file(QStringLiteral("a"), QStringLiteral("/")).intactPath(), OptText(QStringLiteral("/a")));
    QCOMPARE(file(QStringLiteral("a"), QStringLiteral("/x")).intactPath(), OptText(QStringLiteral("/x/a")));
    QCOMPARE(file(QStringLiteral("a"), QStringLiteral("/x/")).intactPath(), OptText(QStringLiteral("/x/a")));
    QCOMPARE(file(std::nullopt, QStringLiteral("/x")).intactPath(), std::nullopt);
    QCOMPARE(file(QStringLiteral("a"), std::nullopt).intactPath(), std::nullopt);
}

void TestNasFile::fromRawRow()
{
    const auto raw = [](const char *json) { return RawDir::fromJson(QJsonDocument::fromJson(json).object()); };
    const auto reg = raw(R"({"path":"/x","filename":"a.JPG","type":"REG","size":"8589934592","offset":3,
                              "atime":1700000000,"mtime":"1700000001"})");
    QVERIFY(reg);
    const NasFile f = NasFile::fromRaw(*reg);
    QCOMPARE(f.isFile, std::optional<bool>(true));
    QCOMPARE(f.size, std::optional<qint64>(8589934592LL));
    QCOMPARE(f.mtime, std::optional<qint64>(1700000001));
    QCOMPARE(f.offset, std::optional<qint64>(3));
    QCOMPARE(f.fileType()->type, MediaType::image);

    const NasFile dir = NasFile::fromRaw(*raw(R"({"path":"/","filename":"movie.mp4","type":"DIR"})"));
    QCOMPARE(dir.isFile, std::optional<bool>(false));
    QCOMPARE(dir.fileType()->name, QStringLiteral("folder"));
    QVERIFY(!dir.formatSize());

    QString error;
    QVERIFY(!RawDir::fromJson(QJsonDocument::fromJson(R"({"filename":12})").object(), &error));
    QVERIFY(error.contains(QStringLiteral("filename")));
}

void TestNasFile::typesOfEntries()
{
    NasFile noDot = file(QStringLiteral("README"), QStringLiteral("/"));
    QCOMPARE(noDot.suffix(), OptText(QString()));
    QCOMPARE(noDot.fileType()->name, QStringLiteral("unknown"));
    QVERIFY(file(QStringLiteral("Cat.PNG"), QStringLiteral("/")).fileType()->type == MediaType::image);
    QVERIFY(file(QStringLiteral("a.GIF"), QStringLiteral("/")).isGif());
    QVERIFY(file(QStringLiteral("a.pdf"), QStringLiteral("/")).isDocType());
    QVERIFY(file(QStringLiteral("a.mkv"), QStringLiteral("/")).isVideoType());
    QVERIFY(!file(QString(), QStringLiteral("/")).fileType());
    QVERIFY(file(QStringLiteral("智能相册"), QStringLiteral("/"), false).isSmartAlbumRootDIR());
    QVERIFY(!file(QStringLiteral("智能相册"), QStringLiteral("/"), true).isSmartAlbumRootDIR());
    QVERIFY(file(QStringLiteral("homeshare"), QStringLiteral("/"), false).isPublicSpaceRootDIR());

    NasFile sized = file(QStringLiteral("a"), QStringLiteral("/"));
    sized.size = 1536;
    QCOMPARE(sized.formatSize(), OptText(QStringLiteral("1.5K")));
    sized.size = 1073741824LL * 3;
    QCOMPARE(sized.formatSize(), OptText(QStringLiteral("3.0G")));
    sized.size = 12;
    QCOMPARE(sized.formatSize(), OptText(QStringLiteral("12B")));

    // seconds and milliseconds give the same text
    NasFile s = sized, ms = sized;
    s.mtime = 1700000000;
    ms.mtime = 1700000000000LL;
    QCOMPARE(s.formatTime(), ms.formatTime());
    QVERIFY(!s.formatTime().isEmpty());
    QCOMPARE(file(QStringLiteral("a"), QStringLiteral("/")).formatTime(), QString());
}

void TestNasFile::equalityIgnoresPhoneFields()
{
    NasFile a = file(QStringLiteral("a"), QStringLiteral("/x"));
    a.mtime = 5;
    NasFile b = a;
    b.localPath = QStringLiteral("/tmp/a");
    b.index = 9;
    b.assetPath = QStringLiteral("asset");
    QVERIFY(a == b);
    b.offset = 1;
    QVERIFY(!(a == b));
    NamedNasFile named = NamedNasFile::copy(a, QStringLiteral("公共空间"));
    QVERIFY(a == named);
}

void TestNasFile::orderByTimeThenIndex()
{
    QList<NasFile> files{timed(5, 2), timed(7, 0), timed(5, 1)};
    std::sort(files.begin(), files.end(), [](const NasFile &x, const NasFile &y) { return x.compareTo(y) < 0; });
    QCOMPARE(files[0].mtime, std::optional<qint64>(7));
    QCOMPARE(files[1].index, std::optional<qint64>(1));
    QCOMPARE(files[2].index, std::optional<qint64>(2));
}

void TestNasFile::orderIsTotalOnMissingAndEqualValues()
{
    // Missing times and indexes, equal values and differing names: a fixed order for every pair.
    QList<NasFile> files;
    const QStringList names{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("B")};
    for (std::optional<qint64> mtime : {std::optional<qint64>(), std::optional<qint64>(3), std::optional<qint64>(9)}) {
        for (std::optional<qint64> index :
             {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(1)}) {
            for (const QString &name : names) files << timed(mtime, index, name);
        }
    }
    for (const NasFile &x : files) {
        for (const NasFile &y : files) {
            QCOMPARE(x.compareTo(y), -y.compareTo(x));
            if (x.compareTo(y) == 0)
                QVERIFY(x.mtime == y.mtime && x.index == y.index && x.name == y.name);
        }
    }
    // Any shuffle sorts to the same sequence; entries with a time come before those without.
    QList<NasFile> first = files;
    std::sort(first.begin(), first.end(), [](const NasFile &x, const NasFile &y) { return x.compareTo(y) < 0; });
    std::mt19937 rng(7);
    for (int round = 0; round < 5; ++round) {
        QList<NasFile> again = files;
        std::shuffle(again.begin(), again.end(), rng);
        std::sort(again.begin(), again.end(), [](const NasFile &x, const NasFile &y) { return x.compareTo(y) < 0; });
        for (qsizetype i = 0; i < first.size(); ++i) QCOMPARE(again[i].toString(), first[i].toString());
    }
    QCOMPARE(first.first().mtime, std::optional<qint64>(9));
    QVERIFY(!first.last().mtime);
}

void TestNasFile::nameOrderFollowsEveryRename()
{
    // Each entry's name key is made at its first comparison and kept; whatever then happens to the
    // name, the next comparison orders by the name it has now.
    NasFile x = file(QStringLiteral("b文件"), QStringLiteral("/"));
    const NasFile y = file(QStringLiteral("a文件"), QStringLiteral("/"));
    const auto agrees = [&x, &y] {
        const int expected = SortUtil::sortByName(x.name.value_or(QString()), y.name.value_or(QString()));
        const int sign = (expected > 0) - (expected < 0);
        return x.compareByName(y) == sign && y.compareByName(x) == -sign;
    };
    QVERIFY2(agrees(), "first");
    x.name = QStringLiteral("0文件");  // assigned
    QVERIFY2(agrees(), "assigned");
    x.name->replace(0, 1, QStringLiteral("z"));  // changed in place
    QVERIFY2(agrees(), "in place");
    x.name->chop(2);  // shortened to a prefix
    QVERIFY2(agrees(), "chopped");
    x.name->append(QStringLiteral("安"));
    QVERIFY2(agrees(), "appended");
    const NasFile copied = x;
    x.name.reset();
    QVERIFY2(agrees(), "none");
    x = copied;  // a copy brings its own name and key
    QVERIFY2(agrees(), "copied back");
    x.name = QString::fromUtf16(u"a文件");  // equal to the other, made anew
    QVERIFY2(agrees(), "equal");
    QCOMPARE(x.compareByName(y), 0);
}

void TestNasFile::uniqueKeyWritesNullForAbsent()
{
    NasFile f = file(QStringLiteral("a.jpg"), QStringLiteral("/x"));
    f.size = 10;
    f.mtime = 1700000000;
    const QByteArray text = "nasFile(path:/x/a.jpg, size:10, atime:null, mtime:1700000000)";
    QCOMPARE(f.toUniqueKey(), QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex()));
}

void TestNasFile::parentDirName()
{
    QCOMPARE(file(QStringLiteral("a"), QStringLiteral("/homeshare")).parentDirName(),
             OptText(QStringLiteral("公共空间")));
    QCOMPARE(file(QStringLiteral("a"), QStringLiteral("/x/照片/")).parentDirName(), OptText(QStringLiteral("照片")));
    QCOMPARE(file(QStringLiteral("a"), QStringLiteral("/")).parentDirName(), OptText(QStringLiteral("Vantorix")));
    QCOMPARE(file(QStringLiteral("a"), QStringLiteral("//")).parentDirName(), OptText(QStringLiteral("Vantorix")));
    QCOMPARE(file(QStringLiteral("a"), std::nullopt).parentDirName(), std::nullopt);
}

void TestNasFile::namedCopyAndItem()
{
    NasFile f = file(QStringLiteral("homeshare"), QStringLiteral("/"), false);
    f.localPath = QStringLiteral("/tmp/x");
    f.index = 3;
    const NamedNasFile named = NamedNasFile::copy(f, QStringLiteral("公共空间"));
    QVERIFY(!named.localPath);
    QVERIFY(!named.index);
    QCOMPARE(named.displayName, OptText(QStringLiteral("公共空间")));

    NasFileItem remote{file(QStringLiteral("a.mp3"), QStringLiteral("/")), std::nullopt};
    QVERIFY(remote.isEmpty());
    remote.url = QStringLiteral("http://x");
    QVERIFY(!remote.isEmpty());
    QCOMPARE(remote.toString(), QStringLiteral("file: /a.mp3, url: http://x"));
    NasFileItem local{f, std::nullopt};
    QVERIFY(!local.isEmpty());
}

QTEST_MAIN(TestNasFile)
#include "tst_nas_file.moc"
