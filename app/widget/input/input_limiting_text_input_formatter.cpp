/*
 * Decides what becomes of an edit that makes a text too long: accept it, refuse it by returning
 * the old value, or cut its end. formatEditUpdate() measures both values with the caller's length
 * function and picks by enforcement mode; truncate() does the cutting and fits the selection and
 * composing range to the shorter text.
 */
#include "widget/input/input_limiting_text_input_formatter.h"

#include <platform/platform_os.h>

#include <QTextBoundaryFinder>

namespace {

// The first `count` grapheme clusters of the text.
QString firstGraphemes(const QString &text, int count)
{
    // Cuts on cluster boundaries, so an "e" followed by a combining accent counts as one and is
    // not split. A text with fewer clusters than asked for comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

}  // namespace

InputLimitingTextInputFormatter::InputLimitingTextInputFormatter(int limit, LengthFunction onTextLengthCal,
                                                                 MaxLengthEnforcement enforcement)
    : m_limit(limit)
    , m_length(onTextLengthCal ? std::move(onTextLengthCal) : [](const QString &t) { return int(t.size()); })
    , m_enforcement(enforcement)
{
}

InputLimitingTextInputFormatter::MaxLengthEnforcement InputLimitingTextInputFormatter::defaultEnforcement()
{
    return platform::Platform::isAndroid() ? MaxLengthEnforcement::enforced
                                           : MaxLengthEnforcement::truncateAfterCompositionEnds;
}

TextEditingValue InputLimitingTextInputFormatter::truncate(const TextEditingValue &value, int limit) const
{
    const QString text = m_length(value.text) > limit ? firstGraphemes(value.text, limit) : value.text;
    const int n = int(text.size());
    TextEditingValue out;
    out.text = text;
    // start() and end() put the offsets in ascending order, so a leftward selection comes out
    // rightward.
    out.selection.baseOffset = std::min(value.selection.start(), n);
    out.selection.extentOffset = std::min(value.selection.end(), n);
    // With "abcdef" cut to "abcd", a composing range of 3 to 6 becomes 3 to 4, while 4 to 6 lies
    // wholly in the cut part and is dropped.
    if (!value.composing.isCollapsed() && n > value.composing.start)
        out.composing = {value.composing.start, std::min(value.composing.end, n)};
    return out;
}

TextEditingValue InputLimitingTextInputFormatter::formatEditUpdate(const TextEditingValue &oldValue,
                                                                   const TextEditingValue &newValue) const
{
    const int newLen = m_length(newValue.text);
    const int oldLen = m_length(oldValue.text);
    if (m_limit == -1 || newLen <= m_limit)
        return newValue;
    switch (m_enforcement) {
        case MaxLengthEnforcement::none:
            return newValue;
        case MaxLengthEnforcement::enforced:
            // A full field refuses the insertion, because cutting would lose its tail: with limit
            // 4, "X" typed after the "a" of "abcd" would leave "aXbc". With a selection the edit
            // replaces text, so it is let in and cut.
            if (oldLen == m_limit && oldValue.selection.isCollapsed())
                return oldValue;
            return truncate(newValue, m_limit);
        case MaxLengthEnforcement::truncateAfterCompositionEnds:
            if (oldLen == m_limit && !oldValue.composing.isValid())
                return oldValue;
            // Text still being composed may exceed the limit; the first over-long edit without a
            // composing range is cut.
            if (newValue.composing.isValid())
                return newValue;
            return truncate(newValue, m_limit);
    }
    return newValue;
}
