// Which characters of a name a keyword marks and the spans that come of it: block and scattered
// matches, case, and names whose characters span several code units (emoji, combining marks).

#include <find_data/find_highlight.h>

#include <QTest>

Q_DECLARE_METATYPE(QList<HighlightSpan>)

namespace {

// Spans written as one text: highlighted parts in brackets.
QString render(const QList<HighlightSpan> &spans)
{
    QString out;
    for (const HighlightSpan &span : spans)
        out += span.highlighted ? QLatin1Char('[') + span.text + QLatin1Char(']') : span.text;
    return out;
}

}  // namespace

class TestFindHighlight : public QObject
{
    Q_OBJECT

private slots:
    void spans_data();
    void spans();
    void positionsNeverSplitACharacter_data();
    void positionsNeverSplitACharacter();
};

void TestFindHighlight::spans_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QString>("rendered");
    QTest::newRow("block in the middle") << "notes-final.txt"
                                         << "final" << QList<int>{6, 7, 8, 9, 10} << "notes-[final].txt";
    QTest::newRow("scattered in order") << "notes-final.txt"
                                        << "nft" << QList<int>{0, 6, 12} << "[n]otes-[f]inal.[t]xt";
    QTest::newRow("case-sensitive") << "report.pdf"
                                    << "PDF" << QList<int>{} << "report.pdf";
    QTest::newRow("repeated letter scattered") << "banana"
                                               << "aa" << QList<int>{1, 3} << "b[a]n[a]na";
    QTest::newRow("only the first block") << "abab"
                                          << "ab" << QList<int>{0, 1} << "[ab]ab";
    QTest::newRow("keyword longer than the name") << "ab"
                                                  << "abc" << QList<int>{} << "ab";
    QTest::newRow("letter missing after the previous match") << "cab"
                                                             << "bc" << QList<int>{} << "cab";
    QTest::newRow("empty keyword") << "a.txt"
                                   << "" << QList<int>{} << "a.txt";
    QTest::newRow("empty name") << ""
                                << "a" << QList<int>{} << "";
    QTest::newRow("match at the end") << "photo.jpg"
                                      << "jpg" << QList<int>{6, 7, 8} << "photo.[jpg]";
    QTest::newRow("chinese block") << "家庭相册2023.jpg"
                                   << "相册" << QList<int>{2, 3} << "家庭[相册]2023.jpg";
    QTest::newRow("chinese scattered") << "家庭相册2023.jpg"
                                       << "家册" << QList<int>{0, 3} << "[家]庭相[册]2023.jpg";
    QTest::newRow("percent and hash") << "50%_off#1.txt"
                                      << "%_off#" << QList<int>{2, 3, 4, 5, 6, 7} << "50[%_off#]1.txt";
    QTest::newRow("spaces") << "my holiday photo.png"
                            << "y h" << QList<int>{1, 2, 3} << "m[y h]oliday photo.png";
    // 😀 is two code units; both are marked.
    QTest::newRow("emoji block") << "a😀b.txt"
                                 << "😀b" << QList<int>{1, 2, 3} << "a[😀b].txt";
}

void TestFindHighlight::spans()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QList<int>, positions);
    QFETCH(QString, rendered);
    QCOMPARE(findPosMatchKey(name, key), positions);
    const QList<HighlightSpan> spans = buildShaderText(name, positions);
    QCOMPARE(render(spans), rendered);
    QString joined;
    for (const HighlightSpan &span : spans) joined += span.text;
    QCOMPARE(joined, name);
    // Plain and highlighted spans alternate: neighbours never share a style.
    for (int i = 1; i < spans.size(); ++i) QVERIFY(spans.at(i).highlighted != spans.at(i - 1).highlighted);
}

void TestFindHighlight::positionsNeverSplitACharacter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("rendered");
    // The keyword's first code unit alone is half an emoji: it matches no whole character.
    QTest::newRow("half an emoji") << "a😀b" << QString(QStringLiteral("😀").at(0)) << "a😀b";
    // e with a combining acute is one character; a bare e does not match it.
    QTest::newRow("bare letter against letter with mark")
        << QStringLiteral("cafe\u0301.txt") << "e" << QStringLiteral("cafe\u0301.txt");
    QTest::newRow("letter with mark as a whole")
        << QStringLiteral("cafe\u0301.txt") << QStringLiteral("fe\u0301") << QStringLiteral("ca[fe\u0301].txt");
    // A family emoji joined by zero-width joiners is one character of seven code units.
    QTest::newRow("joined emoji scattered")
        << QStringLiteral("x👨‍👩‍👧y.jpg") << QStringLiteral("x👨‍👩‍👧j")
        << QStringLiteral("[x👨‍👩‍👧]y.[j]pg");
    QTest::newRow("part of a joined emoji")
        << QStringLiteral("x👨‍👩‍👧y") << QStringLiteral("👨") << QStringLiteral("x👨‍👩‍👧y");
}

void TestFindHighlight::positionsNeverSplitACharacter()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, rendered);
    const QList<HighlightSpan> spans = buildShaderText(name, findPosMatchKey(name, key));
    QCOMPARE(render(spans), rendered);
    for (const HighlightSpan &span : spans) {
        QVERIFY2(!span.text.front().isLowSurrogate() && !span.text.back().isHighSurrogate(), qPrintable(span.text));
        QVERIFY2(span.text.front().category() != QChar::Mark_NonSpacing, qPrintable(span.text));
        QVERIFY2(span.text.front() != QChar(0x200D) && span.text.back() != QChar(0x200D), qPrintable(span.text));
    }
}

QTEST_GUILESS_MAIN(TestFindHighlight)
#include "tst_find_highlight.moc"
