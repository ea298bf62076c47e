/*
 * Finds which characters of a name match a keyword and cuts the name into plain and highlighted
 * pieces. Both texts are first split into user-perceived characters, which findPosMatchKey()
 * compares whole and turns back into UTF-16 positions; buildShaderText() then joins neighbouring
 * positions into spans.
 */
#include "find_data/find_highlight.h"

#include <core/logger/log.h>

#include <QStringView>
#include <QTextBoundaryFinder>

namespace {

// Where each user-perceived character of the text starts, and the text's end.
QList<int> graphemeBounds(const QString &text)
{
    // Begins with 0 and ends with the text's length, so n characters give n + 1 bounds: "ab" gives
    // 0, 1, 2.
    QList<int> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
        bounds << int(pos);
        if (pos >= text.size())
            break;
    }
    if (bounds.last() != text.size())
        bounds << int(text.size());
    return bounds;
}

QStringView cluster(const QString &text, const QList<int> &bounds, int index)
{
    // The index must be below the number of bounds minus one. The view points into text, which
    // must outlive it.
    return QStringView(text).mid(bounds.at(index), bounds.at(index + 1) - bounds.at(index));
}

void appendCluster(QList<int> &out, const QList<int> &bounds, int index)
{
    for (int p = bounds.at(index); p < bounds.at(index + 1); ++p) out << p;
}

}  // namespace

// For "abcab", the key "ab" gives 0, 1 as a block; "cb" occurs nowhere as a block and gives 2, 4
// in order.
QList<int> findPosMatchKey(const QString &name, const QString &key)
{
    if (name.isEmpty() || key.isEmpty())
        return {};
    const QList<int> nameBounds = graphemeBounds(name);
    const QList<int> keyBounds = graphemeBounds(key);
    const int names = int(nameBounds.size()) - 1;
    const int keys = int(keyBounds.size()) - 1;

    // The first occurrence of the whole keyword.
    for (int i = 0; i + keys <= names; ++i) {
        int j = 0;
        while (j < keys && cluster(name, nameBounds, i + j) == cluster(key, keyBounds, j)) ++j;
        if (j == keys) {
            QList<int> out;
            for (int c = i; c < i + keys; ++c) appendCluster(out, nameBounds, c);
            return out;
        }
    }

    // Otherwise the keyword's characters in order, each after the previous match.
    QList<int> out;
    int start = 0;
    for (int j = 0; j < keys; ++j) {
        const QStringView wanted = cluster(key, keyBounds, j);
        int found = -1;
        for (int i = start; i < names; ++i) {
            if (cluster(name, nameBounds, i) == wanted) {
                found = i;
                break;
            }
        }
        // One character without a match discards those already found.
        if (found < 0)
            return {};
        appendCluster(out, nameBounds, found);
        // Taking the earliest match each time leaves the most room for the rest, so no in-order
        // match is missed.
        start = found + 1;
    }
    return out;
}

// Expects ascending positions without repeats, inside the name. "report" with 0, 1, 4 gives "re"
// highlighted, "po" plain, "r" highlighted, "t" plain.
QList<HighlightSpan> buildShaderText(const QString &name, const QList<int> &positions)
{
    if (positions.isEmpty())
        return {HighlightSpan{name, false}};
    QList<HighlightSpan> spans;
    int plainStart = 0;
    int i = 0;
    while (i < positions.size()) {
        const int runStart = positions.at(i);
        int runEnd = runStart;
        while (i + 1 < positions.size() && positions.at(i + 1) == runEnd + 1) runEnd = positions.at(++i);
        ++i;
        // False when a run starts at the name's beginning, which avoids an empty plain span.
        if (plainStart < runStart)
            spans << HighlightSpan{name.mid(plainStart, runStart - plainStart), false};
        spans << HighlightSpan{name.mid(runStart, runEnd - runStart + 1), true};
        plainStart = runEnd + 1;
    }
    if (plainStart < name.size())
        spans << HighlightSpan{name.mid(plainStart), false};
    return spans;
}
