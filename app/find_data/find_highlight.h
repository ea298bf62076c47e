#pragma once

#include <core/logger/file_find_log.h>

#include <QList>
#include <QString>

// One piece of a highlighted name: its text and whether it matched the keyword.
struct HighlightSpan
{
    QString text;
    bool highlighted = false;

    bool operator==(const HighlightSpan &) const = default;
};

/**
 * Which characters of a name match a search keyword, as UTF-16 positions, ascending, without
 * repeats. The keyword matches either as one block (its first occurrence) or, failing that, as
 * its characters in order, each after the previous match; otherwise nothing matches. Matching is
 * exact (case-sensitive, no normalisation) and works on user-perceived characters: an emoji or a
 * letter with its combining marks matches only as a whole, and its positions are all marked or
 * none, so a highlight never splits one.
 */
QList<int> findPosMatchKey(const QString &name, const QString &key);

// The name cut into plain and highlighted spans at the given positions; together they spell the
// name once, in order. No positions: one plain span.
QList<HighlightSpan> buildShaderText(const QString &name, const QList<int> &positions);
