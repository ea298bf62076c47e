/*
 * Cleans a line edit's text after each change instead of blocking the keystroke. The handler set
 * up by install() reads the text and caret, passes them through the filters in list order, and
 * writes the result back only if the text differs. Each filter gets the last accepted value and
 * the output of the filter before it, so a later filter sees text the earlier ones have already
 * cleaned.
 */
#include "auth/internal/page/account_input_filter.h"

#include <widget/input/input_limiting_text_input_formatter.h>

#include <QLineEdit>
#include <QTextBoundaryFinder>

#include <memory>

namespace AccountInputFilter {

namespace {
// Rebuilds the text from the pieces keep accepts and moves the caret left by each piece dropped
// before it. Keeping digits of "a1b2" with the caret at 3 drops a and b, giving "12" with the
// caret at 1.
TextEditingValue keepIf(const TextEditingValue &value, const std::function<bool(const QString &)> &keep)
{
    QString out;
    int cursor = value.selection.isValid() ? value.selection.extentOffset : int(value.text.size());
    int newCursor = cursor;
    for (qsizetype i = 0; i < value.text.size(); ++i) {
        // Surrogate pairs go together.
        const int n = (value.text.at(i).isHighSurrogate() && i + 1 < value.text.size()) ? 2 : 1;
        const QString one = value.text.mid(i, n);
        if (keep(one))
            out += one;
        else if (i < cursor)
            newCursor -= n;
        // The loop's own increment adds the last step, so a surrogate pair is passed as one piece.
        i += n - 1;
    }
    if (out == value.text)
        return value;
    TextEditingValue result;
    result.text = out;
    result.selection = TextSelection::collapsed(std::clamp(newCursor, 0, int(out.size())));
    return result;
}

TextEditingValue readField(const QLineEdit *field)
{
    TextEditingValue v;
    v.text = field->text();
    v.selection = TextSelection::collapsed(field->cursorPosition());
    return v;
}
}  // namespace

int characterCount(const QString &text)
{
    // The finder starts at 0 and returns -1 past the end, so empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

Filter limit(int characters)
{
    return [characters](const TextEditingValue &oldValue, const TextEditingValue &newValue) {
        const InputLimitingTextInputFormatter limiter(characters, &characterCount,
                                                      InputLimitingTextInputFormatter::MaxLengthEnforcement::enforced);
        return limiter.formatEditUpdate(oldValue, newValue);
    };
}

Filter deny(QRegularExpression pattern)
{
    return [pattern](const TextEditingValue &, const TextEditingValue &newValue) {
        return keepIf(newValue, [&](const QString &one) { return !pattern.match(one).hasMatch(); });
    };
}

Filter allow(QRegularExpression pattern)
{
    return [pattern](const TextEditingValue &, const TextEditingValue &newValue) {
        return keepIf(newValue, [&](const QString &one) { return pattern.match(one).hasMatch(); });
    };
}

void install(QLineEdit *field, QList<Filter> filters)
{
    // Shared because the handler must update it from a const lambda; text already in the field is
    // not filtered here.
    auto last = std::make_shared<TextEditingValue>(readField(field));
    QObject::connect(field, &QLineEdit::textChanged, field, [field, filters, last](const QString &) {
        const TextEditingValue edited = readField(field);
        TextEditingValue value = edited;
        for (const Filter &filter : filters)
            value = filter(*last, value);
        *last = value;
        // setText() puts the caret at the end, hence the restore below. Filters must accept their
        // own output unchanged, or this handler would keep re-entering.
        if (value.text != edited.text) {
            // Runs this handler again, which then keeps the text; listeners read field->text().
            field->setText(value.text);
            if (value.selection.isValid())
                field->setCursorPosition(value.selection.extentOffset);
        }
    });
}

}  // namespace AccountInputFilter
