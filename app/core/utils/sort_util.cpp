#include "core/utils/sort_util.h"

#include <QHash>
#include <QVarLengthArray>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr std::array<char16_t, 20> kSymbolOrder = {u'@', u'$', u'!', u'%', u'*',      u'#',     u'?',
                                                   u'&', u':', u';', u'"', u'[',      u']',     u'\\',
                                                   u'|', u'/', u'<', u'>', u'\u300A', u'\u300B'};

int sign(int v)
{
    return (v > 0) - (v < 0);
}

int symbolRank(char16_t c)
{
    for (size_t i = 0; i < kSymbolOrder.size(); ++i) {
        if (kSymbolOrder[i] == c)
            return int(i);
    }
    return -1;
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isHan(char16_t c)
{
    return c >= 0x4E00 && c <= 0x9FA5;
}

icu::Transliterator *transliterator()
{
    static std::unique_ptr<icu::Transliterator> t = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return t.get();
}

}  // namespace

CharacterType SortUtil::getCharType(QChar c)
{
    const char16_t u = c.unicode();
    if (isAsciiDigit(u))
        return CharacterType::digital;
    if (isAsciiLetter(u))
        return CharacterType::alphabet;
    if (isHan(u))
        return CharacterType::chineseChar;
    return CharacterType::character;
}

bool SortUtil::isDigital(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isAsciiDigit(c.unicode()); });
}

bool SortUtil::isAlphabet(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isAsciiLetter(c.unicode()); });
}

bool SortUtil::isChineseChar(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isHan(c.unicode()); });
}

QString SortUtil::pinyin(QChar c)
{
    if (!isHan(c.unicode()))
        return {};
    // Sorting calls this for every compared position; the table holds at most 20,902 entries.
    static QHash<char16_t, QString> cache;
    auto it = cache.constFind(c.unicode());
    if (it != cache.cend())
        return *it;
    QString result;
    if (icu::Transliterator *t = transliterator()) {
        icu::UnicodeString s(c.unicode());
        t->transliterate(s);
        result = QString::fromUtf16(s.getBuffer(), s.length()).trimmed().toLower();
    }
    cache.insert(c.unicode(), result);
    return result;
}

int SortUtil::sortChineseChar(QChar a, QChar b)
{
    return sign(QString::compare(pinyin(a), pinyin(b), Qt::CaseSensitive));
}

int SortUtil::sortAlphabet(QChar a, QChar b)
{
    const QChar la = a.toLower();
    const QChar lb = b.toLower();
    if (la != lb)
        return la.unicode() < lb.unicode() ? -1 : 1;
    if (a == b)
        return 0;
    return a.isLower() ? -1 : 1;
}

int SortUtil::sortCharacter(QChar a, QChar b)
{
    const int ra = symbolRank(a.unicode());
    const int rb = symbolRank(b.unicode());
    if (ra >= 0 && rb >= 0)
        return sign(ra - rb);
    if (ra >= 0)
        return -1;
    if (rb >= 0)
        return 1;
    return sign(int(a.unicode()) - int(b.unicode()));
}

int SortUtil::compare(QChar a, QChar b)
{
    const CharacterType ta = getCharType(a);
    const CharacterType tb = getCharType(b);
    if (ta != tb)
        return int(ta) < int(tb) ? -1 : 1;
    switch (ta) {
        case CharacterType::digital:
            return sign(int(a.unicode()) - int(b.unicode()));
        case CharacterType::alphabet:
            return sortAlphabet(a, b);
        case CharacterType::chineseChar:
            return sortChineseChar(a, b);
        case CharacterType::character:
            return sortCharacter(a, b);
    }
    return 0;
}

int SortUtil::sortByName(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (const int r = compare(a.at(i), b.at(i)))
            return r;
    }
    // Equal over the shorter length (a prefix, or homophones in the same places): keep the order
    // total so that sorting stays deterministic.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return sign(QString::compare(a, b, Qt::CaseSensitive));
}

QByteArray SortUtil::nameKey(const QString &name)
{
    // Each character becomes its class's byte and then its rank within the class, written so that
    // comparing the bytes in order compares the characters as compare() does: characters that
    // compare equal (homophones) give the same bytes, and every character's bytes end where the
    // next one's class byte starts, so a name whose characters all match a longer one's is a prefix.
    QVarLengthArray<char, 128> key;
    const auto unit16 = [&key](char16_t u) {
        key.append(char(u >> 8));
        key.append(char(u & 0xFF));
    };
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const CharacterType type = getCharType(c);
        key.append(char(int(type) + 1));
        switch (type) {
            case CharacterType::digital:
                key.append(char(u));
                break;
            case CharacterType::alphabet:
                // Case-insensitive, the lowercase one first.
                key.append(char((c.toLower().unicode() << 1) | (c.isUpper() ? 1 : 0)));
                break;
            case CharacterType::character:
                if (const int rank = symbolRank(u); rank >= 0) {
                    key.append(char(0));
                    key.append(char(rank));
                } else {
                    key.append(char(1));
                    unit16(u);
                }
                break;
            case CharacterType::chineseChar:
                // The pinyin's code units, each above the end mark: ASCII as one byte (1..0x80),
                // anything else as 0x81 and two bytes; 0 ends it, so a pinyin that is a prefix of
                // another comes first.
                for (const QChar p : pinyin(c)) {
                    if (p.unicode() < 0x80) {
                        key.append(char(p.unicode() + 1));
                    } else {
                        key.append(char(0x81));
                        unit16(p.unicode());
                    }
                }
                key.append(char(0));
                break;
        }
    }
    return QByteArray(key.constData(), key.size());
}

int SortUtil::compareNameKeys(const QByteArray &keyA, const QString &a, const QByteArray &keyB, const QString &b)
{
    if (const int c = sign(keyA.compare(keyB)))
        return c;
    // Every character equal by the order and as many of them: the code units decide, as in sortByName.
    return sign(QString::compare(a, b, Qt::CaseSensitive));
}
