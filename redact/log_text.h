#pragma once

#include "redact/redact_export.h"

#include <QString>

/**
 * Makes values safe to print on a log line or the console. Control characters (C0, DEL and C1,
 * and the Unicode line and paragraph separators), format characters (bidirectional overrides,
 * embeddings, isolates and marks, soft hyphens, tags) and every other character that shows nothing
 * (zero-width characters, fillers, variation selectors, the braille blank) are written as escapes
 * ("\n", "\r", "\t", "\x1b", "\u2028", "\u202e", "\U000e0041"), so no value can end its line
 * early, start a forged record, send terminal control sequences or show another name than its
 * own. Everything else, backslashes included, is kept as it is.
 */
class NAS_REDACT_EXPORT LogText
{
public:
    static QString escaped(const QString &text);
    // For a stack trace, whose lines are its structure: each line break stays, and the line after
    // it starts with a tab, so no line of it can pass for a record of its own; every other control
    // character is escaped.
    static QString multiline(const QString &text);
};
