/*
 * Pins down the order SortUtil gives to file names, along with StringUtil's helpers for hashes,
 * byte lengths and URLs. Names are compared character by character: symbols come before digits,
 * digits before Chinese characters and those before Latin letters, and ties fall back to length or
 * code units. The order can be reached by comparing names directly or through keys made once per
 * name, and the tests hold the two to the same answers. Tables cover the named cases, while seeded
 * random names search for pairs the tables do not have.
 */
#include <core/utils/sort_util.h>
#include <core/utils/string_util.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestSortUtil : public QObject
{
    Q_OBJECT
private slots:
    void orderOfNames_data();
    void orderOfNames();
    void symbolTableOrder();
    void characterClasses_data();
    void characterClasses();
    void sortsManyNamesDeterministically();
    void nameKeysOrderAsNames();
    void fileMD5();
    void base64OfHex();
    void byteLengthAndUrl();
};

namespace {

// Reduces a comparison result to -1, 0 or 1, so that 7 becomes 1 and -3 becomes -1. Only the sign
// of sortByName is relied on here, while compareNameKeys must return exactly these three values.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// The character-by-character rule alone: 0 when the names agree over the shorter length.
int positionalOrder(const QString &a, const QString &b)
{
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        // The first position that differs decides. "abc" and "abcd" agree over three characters
        // and give 0, which leaves the choice to the rules for ties.
        if (int r = SortUtil::compare(a.at(i), b.at(i)))
            return r;
    }
    return 0;
}

}  // namespace

void TestSortUtil::orderOfNames_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");

    QTest::newRow("symbol before digit") << "#b"
                                         << "1a" << -1;
    QTest::newRow("digit before chinese") << "9z"
                                          << "中" << -1;
    QTest::newRow("chinese before latin") << "中"
                                          << "a" << -1;
    // Digits are not read as numbers: 1 sorts before 9, so "10.txt" comes before "9.txt".
    QTest::newRow("digits one by one") << "10.txt"
                                       << "9.txt" << -1;
    QTest::newRow("lower before upper") << "apple"
                                        << "Apple" << -1;
    QTest::newRow("case-insensitive letters") << "Apple"
                                              << "banana" << -1;
    QTest::newRow("Banana after apple") << "Banana"
                                        << "apple" << 1;
    QTest::newRow("pinyin order") << "阿"
                                  << "白" << -1;
    QTest::newRow("pinyin order 2") << "白云"
                                    << "中心" << -1;
    // Both characters are read "ta", so they tie and the second position decides: b after a. The
    // next row swaps the two characters and expects the same result.
    QTest::newRow("homophones: next char decides") << "她b"
                                                   << "他a" << 1;
    QTest::newRow("homophones: next char decides 2") << "他b"
                                                     << "她a" << 1;
    QTest::newRow("space after listed symbols") << "》"
                                                << " " << -1;
    QTest::newRow("space before digit") << " 9"
                                        << "0" << -1;
    QTest::newRow("unlisted by code unit") << "-"
                                           << "_" << -1;
    QTest::newRow("full-width digit is a symbol") << "１"
                                                  << "0" << -1;
    // The emoji is stored as two UTF-16 halves. Neither is a digit, a letter or in the Chinese
    // range, so the name sorts among the symbols.
    QTest::newRow("surrogate half is a symbol") << "😀"
                                                << "0" << -1;
    QTest::newRow("equal") << "同名.txt"
                           << "同名.txt" << 0;
    // Made total: a prefix sorts first, equal-sounding names fall back to their code units.
    QTest::newRow("prefix first") << "abc"
                                  << "abcd" << -1;
    // The expected value comes from the code units themselves: U+4ED6 is below U+5979, so it is
    // -1.
    QTest::newRow("homophones alone tie-break") << "他"
                                                << "她" << sign(QString("他").compare("她"));
}

void TestSortUtil::orderOfNames()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(sign(SortUtil::sortByName(a, b)), expected);
    // Swapping the arguments must flip the sign. std::sort relies on such consistency and may
    // misbehave without it.
    QCOMPARE(sign(SortUtil::sortByName(b, a)), -expected);
    // The keys made once per name give the same answer.
    const QByteArray ka = SortUtil::nameKey(a);
    // The names are passed along with their keys, so both must belong together. The result is
    // compared without sign, which requires exactly -1, 0 or 1.
    const QByteArray kb = SortUtil::nameKey(b);
    QCOMPARE(SortUtil::compareNameKeys(ka, a, kb, b), expected);
    QCOMPARE(SortUtil::compareNameKeys(kb, b, ka, a), -expected);
}

void TestSortUtil::symbolTableOrder()
{
    const QString order = QStringLiteral("@$!%*#?&:;\"[]\\|/<>《》");
    QCOMPARE(order.size(), 20);
    for (int i = 0; i + 1 < order.size(); ++i) {
        // The table decides here and not the code unit: "@" comes before "$" although its code is
        // higher. Neighbours are enough, since each one has to sort before the next.
        QVERIFY2(SortUtil::compare(order.at(i), order.at(i + 1)) < 0, qPrintable(order.mid(i, 2)));
        // Every listed symbol before any other character of the class.
        QVERIFY(SortUtil::compare(order.at(i), QChar(u'(')) < 0);
    }
    QVERIFY(SortUtil::compare(QChar(u'》'), QChar(u'!')) > 0);
}

void TestSortUtil::characterClasses_data()
{
    QTest::addColumn<QString>("c");
    QTest::addColumn<int>("type");
    QTest::newRow("digit") << "7" << int(CharacterType::digital);
    QTest::newRow("lower") << "q" << int(CharacterType::alphabet);
    QTest::newRow("upper") << "Q" << int(CharacterType::alphabet);
    // The Chinese range is checked at both of its ends, which are inclusive, and one past the
    // upper end, where the character falls back to the symbol class.
    QTest::newRow("first han") << QString(QChar(0x4E00)) << int(CharacterType::chineseChar);
    QTest::newRow("last han") << QString(QChar(0x9FA5)) << int(CharacterType::chineseChar);
    QTest::newRow("past han range") << QString(QChar(0x9FA6)) << int(CharacterType::character);
    QTest::newRow("latin accent") << "é" << int(CharacterType::character);
    QTest::newRow("space") << " " << int(CharacterType::character);
}

void TestSortUtil::characterClasses()
{
    QFETCH(QString, c);
    QFETCH(int, type);
    QCOMPARE(int(SortUtil::getCharType(c.at(0))), type);
    // Each prefix is from a different class than the one asked about, so the added character
    // settles the answer: "ab7" is digital and "abq" is not.
    QCOMPARE(SortUtil::isDigital(QStringLiteral("ab") + c), type == int(CharacterType::digital));
    QCOMPARE(SortUtil::isAlphabet(QStringLiteral("1") + c), type == int(CharacterType::alphabet));
    QCOMPARE(SortUtil::isChineseChar(QStringLiteral("x") + c), type == int(CharacterType::chineseChar));
}

void TestSortUtil::sortsManyNamesDeterministically()
{
    // The fixed seed produces the same names on each run, so a failing pair can be reproduced.
    QRandomGenerator rng(20240611);
    const QString pool = QStringLiteral("@$!#_- .（《》abcABCxyz0189他她它是事市中文件白阿😀");
    QStringList names;
    while (names.size() < 10000) {
        if (!names.isEmpty() && rng.bounded(4) == 0) {
            // A prefix of another name, or that name with more after it.
            const QString base = names.at(rng.bounded(names.size()));
            // The length runs from 0 to the full size, so empty names and exact duplicates occur
            // as well. The added 1 also keeps the bound above zero when the base is empty.
            names.append(rng.bounded(2) ? base.left(rng.bounded(base.size() + 1))
                                        : base + pool.at(rng.bounded(pool.size())));
            continue;
        }
        QString name;
        const int len = 1 + rng.bounded(8);
        for (int i = 0; i < len; ++i) name.append(pool.at(rng.bounded(pool.size())));
        names.append(name);
    }

    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), &SortUtil::lessByName);
    QStringList again = names;
    // std::sort does not keep equal elements in their original order. Getting the same list from a
    // shuffled start therefore shows that only identical names compare as equal.
    std::shuffle(again.begin(), again.end(), std::mt19937(7));
    std::sort(again.begin(), again.end(), &SortUtil::lessByName);
    QCOMPARE(again, sorted);

    for (qsizetype i = 0; i + 1 < sorted.size(); ++i)
        QVERIFY2(SortUtil::sortByName(sorted.at(i), sorted.at(i + 1)) <= 0,
                 qPrintable(sorted.at(i) + " | " + sorted.at(i + 1)));
    // Every pair the character rule orders strictly is kept in that order.
    for (qsizetype i = 0; i < sorted.size(); i += 7) {
        // Steps of 7 and 13 sample roughly half a million of the fifty million pairs. Zero is
        // allowed, because the character rule cannot separate a name from its own prefix.
        for (qsizetype j = i + 1; j < sorted.size(); j += 13)
            QVERIFY2(positionalOrder(sorted.at(i), sorted.at(j)) <= 0, qPrintable(sorted.at(i) + " | " + sorted.at(j)));
    }
}

void TestSortUtil::nameKeysOrderAsNames()
{
    // Names that meet at every kind of position: homophones and different pinyin of one length or
    // of a prefix's (xi / xian), listed and unlisted symbols, the ends of the classes' ranges,
    // surrogate halves, full-width digits, case, and names that are prefixes of others.
    QRandomGenerator rng(20261216);
    const QString pool =
        QStringLiteral("@$!#_- .（《》~\u00e9\u00ffaAzZbB09１他她它是事市西先仙中文件白阿\u4e00\u9fa5😀");
    // Starts from chosen names that put "xi" against "xian", a lower-case letter against its
    // upper-case one, and an empty name against the rest. The random names then build on them.
    QStringList names = {
        QString(),           QStringLiteral("西"), QStringLiteral("先"), QStringLiteral("西安"), QStringLiteral("先a"),
        QStringLiteral("z"), QStringLiteral("Z"),  QStringLiteral("za")};
    while (names.size() < 600) {
        if (rng.bounded(3) == 0) {
            const QString base = names.at(rng.bounded(names.size()));
            names.append(base.left(rng.bounded(base.size() + 1)) + pool.at(rng.bounded(pool.size())));
            continue;
        }
        QString name;
        const int len = 1 + rng.bounded(6);
        for (int i = 0; i < len; ++i) name.append(pool.at(rng.bounded(pool.size())));
        names.append(name);
    }
    // The keys are made after the list is complete and share its indexes, so keys.at(i) belongs to
    // names.at(i).
    QList<QByteArray> keys;
    for (const QString &name : std::as_const(names)) keys << SortUtil::nameKey(name);
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Runs over 600 x 600 ordered pairs, which covers both directions and each name against
        // itself, where the result must be 0.
        for (qsizetype j = 0; j < names.size(); ++j) {
            const int byKey = SortUtil::compareNameKeys(keys.at(i), names.at(i), keys.at(j), names.at(j));
            if (byKey != sign(SortUtil::sortByName(names.at(i), names.at(j))))
                QFAIL(qPrintable(names.at(i) + " | " + names.at(j)));
        }
    }
}

void TestSortUtil::fileMD5()
{
    QTemporaryDir dir;
    const QString known = dir.filePath(QStringLiteral("fox.txt"));
    QFile f(known);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("The quick brown fox jumps over the lazy dog");
    // Closing flushes the buffered text to disk; hashing before that could read an incomplete
    // file.
    f.close();
    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement, leaving it with no content.
    QFile(empty).open(QIODevice::WriteOnly);

    // Waits for the asynchronous hash. A timeout returns "<pending>", which cannot be mistaken for
    // the empty string that stands for an unreadable file.
    auto md5 = [](const QString &path) {
        std::optional<QString> out;
        auto running = StringUtil::getFileMD5(path).then([&](QString v) { out = v; });
        [[maybe_unused]] const bool done = QTest::qWaitFor([&] { return out.has_value(); });
        return out.value_or(QStringLiteral("<pending>"));
    };
    QCOMPARE(md5(known), QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
    QCOMPARE(md5(empty), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    QCOMPARE(md5(dir.filePath(QStringLiteral("missing"))), QString());
    QCOMPARE(md5(dir.path()), QString());  // a folder cannot be read as a file
}

void TestSortUtil::base64OfHex()
{
    // The hex digits are decoded to 16 bytes before encoding, so the result has 24 characters: 9e
    // 10 7d becomes "nhB9". Encoding the 32 digits as text would give 44.
    QCOMPARE(StringUtil::encodeBase64(QStringLiteral("9e107d9d372bb6826bd81d3542a419d6")),
             QStringLiteral("nhB9nTcrtoJr2B01QqQZ1g=="));
    QCOMPARE(StringUtil::encodeBase64(QString()), QString());
    // An odd number of digits or a character that is not hex gives no value at all, unlike empty
    // input, which gives an empty string.
    QVERIFY(!StringUtil::encodeBase64(QStringLiteral("abc")).has_value());
    QVERIFY(!StringUtil::encodeBase64(QStringLiteral("zz")).has_value());
}

void TestSortUtil::byteLengthAndUrl()
{
    QCOMPARE(StringUtil::getByteLength(QStringLiteral("a")), 1);
    QCOMPARE(StringUtil::getByteLength(QStringLiteral("中")), 3);
    // The length is that of the UTF-8 form: 1 for the letter, 3 for the Chinese character, 4 for
    // the emoji and 1 for the space make 9.
    QCOMPARE(StringUtil::getByteLength(QStringLiteral("a中😀 ")), 9);
    QCOMPARE(StringUtil::getByteLength(QString()), 0);

    QVERIFY(StringUtil::isNetworkURL(QStringLiteral("http://nas.local/a")));
    // Only the start of the text counts, so a bare scheme is enough. The match is exact: capitals
    // or a leading space make it fail.
    QVERIFY(StringUtil::isNetworkURL(QStringLiteral("https://")));
    QVERIFY(!StringUtil::isNetworkURL(QStringLiteral("ftp://x")));
    QVERIFY(!StringUtil::isNetworkURL(QStringLiteral("HTTP://x")));
    QVERIFY(!StringUtil::isNetworkURL(QStringLiteral(" http://x")));
}

// These tests create no widgets, so an application object without a GUI is enough. It still
// provides the event loop that the MD5 test waits on.
QTEST_GUILESS_MAIN(TestSortUtil)
#include "tst_sort_util.moc"
