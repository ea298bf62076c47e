#include "protocol/ext/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
QByteArray writeValue(const QJsonValue &value)
{
    // An array of one element serialises any value with Qt's own escaping; strip the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}
}  // namespace

QByteArray writeJsonObject(const JsonMembers &members)
{
    QByteArray out("{");
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            out += ',';
        first = false;
        out += writeValue(QJsonValue(key));
        out += ':';
        out += writeValue(value);
    }
    out += '}';
    return out;
}
