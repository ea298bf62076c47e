/*
 * Checks suffix classification, album decoding and ordering, the folder menu and the stored sort
 * choice against literal expected values. Most tests call the value types directly, while the sort
 * choice is tested by starting a helper executable several times over one private home directory.
 * The suffix test is table driven: Qt Test calls suffixTable_data once and then runs suffixTable
 * for each row. The slots share no state, so each can run alone.
 */
#include <core/file_types/file_types.h>
#include <protocol/entity/menu_choice_item.h>
#include <protocol/entity/nas_album.h>
#include <protocol/ext/sort_type_store.h>

#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <algorithm>

class TestFileTypes : public QObject
{
    Q_OBJECT
private slots:
    void suffixTable_data();
    void suffixTable();
    void videoSuffixes();
    void albumDecodingAndCategory();
    void albumOrderIsTotal();
    void sortChoicePersistsAcrossRestart();
    void menuMatchesSortChoice();
};

// The column names must equal the variable names in the QFETCH calls of suffixTable. The media
// type travels as int, so both sides of that comparison are cast.
void TestFileTypes::suffixTable_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("media");
    const auto row = [](const char *tag, const QString &suffix, const char *name, MediaType media) {
        QTest::newRow(tag) << suffix << QString::fromLatin1(name) << int(media);
    };
    row("jpg", QStringLiteral("jpg"), "image", MediaType::image);
    row("JPG", QStringLiteral("JPG"), "image", MediaType::image);
    row("JpG", QStringLiteral("JpG"), "image", MediaType::image);
    row("ps is video", QStringLiteral("ps"), "video", MediaType::video);
    row("mp4", QStringLiteral("mp4"), "video", MediaType::video);
    row("flac", QStringLiteral("flac"), "audio", MediaType::audio);
    // Name and media type are separate results: gif keeps a name of its own but still counts as an
    // image.
    row("gif", QStringLiteral("gif"), "gif", MediaType::image);
    row("htm", QStringLiteral("htm"), "html", MediaType::txt);
    row("pdf", QStringLiteral("PDF"), "pdf", MediaType::pdf);
    row("pptx", QStringLiteral("pptx"), "ppt", MediaType::doc);
    row("7z", QStringLiteral("7z"), "zip", MediaType::zip);
    row("dmg", QStringLiteral("dmg"), "exe", MediaType::exe);
    row("xlsm", QStringLiteral("xlsm"), "xlsx", MediaType::doc);
    row("txt", QStringLiteral("txt"), "txt", MediaType::txt);
    row("key", QStringLiteral("key"), "key", MediaType::doc);
    row("json", QStringLiteral("json"), "txt_default", MediaType::doc);
    row("empty suffix", QString(), "unknown", MediaType::other);
    row("unlisted", QStringLiteral("XYZ"), "unknown", MediaType::other);
}

void TestFileTypes::suffixTable()
{
    QFETCH(QString, suffix);
    QFETCH(QString, name);
    QFETCH(int, media);
    const FileType type = FileTypes::getFileType(suffix);
    QCOMPARE(type.name, name);
    QCOMPARE(int(type.type), media);
    // An unlisted suffix comes back in lower case as the type's only suffix, so "XYZ" gives
    // {"xyz"}. The empty suffix is also unknown but is left out of this check.
    if (name == QStringLiteral("unknown") && !suffix.isEmpty())
        QCOMPARE(type.suffixes, QStringList{suffix.toLower()});
}

void TestFileTypes::videoSuffixes()
{
    // No suffix at all (std::nullopt) means a folder, unlike the empty string, which the table
    // expects to be unknown.
    QCOMPARE(FileTypes::getFileType(std::nullopt).name, QStringLiteral("folder"));
    QCOMPARE(FileTypes::getAssetImage(FileTypes::folder()), QStringLiteral("assets/images/types/ic_folder.png"));
    QCOMPARE(FileTypes::videoSuffixString(), QStringLiteral("ps,flv,3gp,avi,mov,mp4,rm,rmvb,mkv,webm,m4v"));
}

void TestFileTypes::albumDecodingAndCategory()
{
    // Text that isn't valid JSON parses to an empty object, so a typo in a literal here would
    // behave like the {} case below instead of failing to parse.
    const auto album = [](const char *json) { return NasAlbum::fromJson(QJsonDocument::fromJson(json).object()); };
    // The size is a JSON string and filecount a JSON number; both must decode to integers.
    const auto people = album(R"({"path":"/智能相册","filename":"人像","size":"10","filecount":3})");
    QVERIFY(people);
    QCOMPARE(people->category(), AlbumCategory::people);
    QCOMPARE(people->categoryPath(), QStringLiteral("assets/images/albums/ic_category_people.png"));
    QCOMPARE(people->intactPath(), std::optional<QString>(QStringLiteral("/智能相册/人像")));
    QCOMPARE(people->size, std::optional<qint64>(10));
    QCOMPARE(people->filecount, std::optional<qint64>(3));

    QCOMPARE(album(R"({"filename":"植物"})")->categoryPath(),
             QStringLiteral("assets/images/albums/ic_category_plaint.png"));
    QCOMPARE(album(R"({"filename":"其他"})")->category(), AlbumCategory::others);
    QCOMPARE(album(R"({"filename":"人物们"})")->category(), AlbumCategory::others);
    QCOMPARE(album(R"({})")->category(), AlbumCategory::others);
    // A field of the wrong type rejects the whole album, whereas a missing field, as in {} above,
    // is accepted.
    QVERIFY(!album(R"({"filename":7})"));
    QVERIFY(!album(R"({"path":["x"]})"));

    // filecount and index take no part in equality
    NasAlbum a = *people;
    a.filecount = 99;
    a.index = 4;
    QVERIFY(a == *people);
}

// std::sort needs a consistent ordering, or its behaviour is undefined. The sorted list shows the
// rule: the later mtime comes first, so C (2) precedes B (1), but "其他" goes last in spite of its
// 9.
void TestFileTypes::albumOrderIsTotal()
{
    const auto make = [](const QString &name, std::optional<qint64> mtime, std::optional<qint64> index = {}) {
        NasAlbum a;
        a.filename = name;
        a.mtime = mtime;
        a.index = index;
        return a;
    };
    QList<NasAlbum> albums{make(QStringLiteral("其他"), 9), make(QStringLiteral("B"), 1), make(QStringLiteral("C"), 2)};
    std::sort(albums.begin(), albums.end(), [](const NasAlbum &x, const NasAlbum &y) { return x.compareTo(y) < 0; });
    QCOMPARE(albums[0].filename, std::optional<QString>(QStringLiteral("C")));
    QCOMPARE(albums[1].filename, std::optional<QString>(QStringLiteral("B")));
    QCOMPARE(albums[2].filename, std::optional<QString>(QStringLiteral("其他")));

    // Antisymmetry on every pair, including two "其他" folders and missing values.
    const QList<NasAlbum> all{make(QStringLiteral("其他"), 1),
                              make(QStringLiteral("其他"), 2),
                              make(QStringLiteral("人物"), std::nullopt),
                              make(QStringLiteral("动物"), 3, 1),
                              make(QStringLiteral("风景"), 3, 0),
                              make(QStringLiteral("美食"), 3)};
    // The pairs include each album with itself, where a value equal to its own negative can only
    // be 0.
    for (const NasAlbum &x : all) {
        for (const NasAlbum &y : all) QCOMPARE(x.compareTo(y), -y.compareTo(x));
    }
}

// The runs build on each other: each starts from what the previous one stored, so their order
// matters.
void TestFileTypes::sortChoicePersistsAcrossRestart()
{
    // Each run of the probe is a fresh process over the same preferences file.
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/sort_store_probe");
    QTemporaryDir home;
    // The probe inherits the full environment, and only the variables that locate its data and
    // settings are redirected, which keeps the user's own preferences out of the test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    const auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(probe, args);
        // QVERIFY2 leaves its function with a plain return, which a lambda returning QString can't
        // contain, hence the inner void lambda. A failure is recorded there, and the outer lambda
        // still returns whatever was printed.
        [&] { QVERIFY2(p.waitForFinished(10000), qPrintable(p.errorString())); }();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    // Nothing stored: time, and the store then holds index 1.
    QCOMPARE(run({}), QStringLiteral("current=1 stored=1"));
    QCOMPARE(run({QStringLiteral("2")}), QStringLiteral("current=2 stored=2"));
    QCOMPARE(run({}), QStringLiteral("current=2 stored=2"));
    // A stored index outside the enumeration reads as time and is left as it is.
    QCOMPARE(run({QStringLiteral("raw:7")}), QStringLiteral("current=1 stored=7"));
}

void TestFileTypes::menuMatchesSortChoice()
{
    const QList<MenuChoiceItem> menu = MenuChoiceItem::folderMenu();
    QCOMPARE(menu.size(), 3);
    QVERIFY(menu[0].matchSortType(SortType::time));
    QVERIFY(menu[1].matchSortType(SortType::name));
    QVERIFY(!menu[0].matchSortType(SortType::name));
    // The third entry matches no sort type, so it never shows as the current sort choice.
    for (SortType t : {SortType::name, SortType::time, SortType::size}) QVERIFY(!menu[2].matchSortType(t));
    // The extra parentheses are needed because the preprocessor doesn't treat braces as grouping
    // and would split the macro argument at the commas.
    QVERIFY((MenuChoiceItem{QString(), QString(), MenuChoiceItem::kSortBySize}.matchSortType(SortType::size)));
}

// The application object created here is what applicationDirPath relies on to find the probe. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFileTypes)
#include "tst_file_types.moc"
