#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// The class of one character for name sorting; the value is also the order of the classes.
enum class CharacterType { character = 0, digital = 1, chineseChar = 2, alphabet = 3 };

/**
 * The name order of the module's file lists: symbols and other characters first (twenty common
 * symbols in a fixed order), then digits, then Chinese characters by pinyin, then Latin letters
 * case-insensitively with lowercase first. Characters compare one UTF-16 code unit at a time.
 *
 * sortByName is a strict weak order: where every compared position is equal the shorter name
 * comes first, and names that still tie are ordered by their code units, so std::sort can use it.
 */
class SortUtil
{
public:
    static int sortByName(const QString &a, const QString &b);
    static int compare(QChar a, QChar b);

    static CharacterType getCharType(QChar c);
    // True when the text holds such a character anywhere.
    static bool isDigital(const QString &text);
    static bool isAlphabet(const QString &text);
    static bool isChineseChar(const QString &text);

    static int sortChineseChar(QChar a, QChar b);
    static int sortAlphabet(QChar a, QChar b);
    static int sortCharacter(QChar a, QChar b);

    // The toneless pinyin of one Chinese character (empty for anything else).
    static QString pinyin(QChar c);

    // For std::sort and friends.
    static bool lessByName(const QString &a, const QString &b) { return sortByName(a, b) < 0; }

    // The name order as bytes: compareNameKeys(nameKey(a), a, nameKey(b), b) == sortByName(a, b),
    // but each name's classes, pinyin and ranks are read once, not at every comparison.
    static QByteArray nameKey(const QString &name);
    static int compareNameKeys(const QByteArray &keyA, const QString &a, const QByteArray &keyB, const QString &b);
};
