#pragma once

#include <widget/input/text_editing_value.h>

#include <QRegularExpression>
#include <QString>

#include <functional>

class QLineEdit;

// Edits of the account pages' fields: each keystroke or paste goes through the filters in order.
namespace AccountInputFilter {

using Filter = std::function<TextEditingValue(const TextEditingValue &oldValue, const TextEditingValue &newValue)>;

// User-perceived characters (an emoji of several code points is one).
int characterCount(const QString &text);
// At most that many user-perceived characters; longer input is cut back to the first ones.
Filter limit(int characters);
// Removes every character matching the pattern.
Filter deny(QRegularExpression pattern);
// Keeps only characters matching the pattern.
Filter allow(QRegularExpression pattern);

// Runs the filters on every edit of the field.
void install(QLineEdit *field, QList<Filter> filters);

}  // namespace AccountInputFilter
