/*
 * Turns an input result into compact JSON text, with the code written by name.
 */
#include "widget/input/input_result.h"

#include <QJsonDocument>
#include <QJsonObject>

QString InputResult::codeName(InputCode code)
{
    switch (code) {
        case InputCode::cancel:
            return QStringLiteral("cancel");
        case InputCode::confirm:
            return QStringLiteral("confirm");
        case InputCode::submit:
            return QStringLiteral("submit");
    }
    // Reached only for a value outside the enumerators; the name is then a null string.
    return {};
}

QString InputResult::toString() const
{
    // QJsonObject orders keys alphabetically, which is also the order "code", "input".
    QJsonObject o;
    o.insert(QStringLiteral("code"), codeName(code));
    // A missing input becomes JSON null, which keeps it distinct from an empty name, written as
    // "".
    o.insert(QStringLiteral("input"), input ? QJsonValue(*input) : QJsonValue(QJsonValue::Null));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
