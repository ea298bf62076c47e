#pragma once

#include <QString>

class QFont;

namespace WrapWidth {

/**
 * The width to wrap a text at, at most maxWidth: the text's own width when it fits on one line;
 * otherwise maxWidth, narrowed only as far as needed so the last line is not a lone character or
 * two (keeping the number of lines maxWidth gives). Wrapping follows a word-wrapping QLabel.
 */
int avoidingLoneLast(const QString &text, const QFont &font, int maxWidth);

// The number of lines and the length of the last one when the text wraps at the width.
struct Lines
{
    int count = 0;
    int lastLength = 0;
};
Lines wrap(const QString &text, const QFont &font, int width);

}  // namespace WrapWidth
