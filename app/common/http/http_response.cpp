/*
 * Builds responses from decoded JSON or from local results and reads their data back as a map or
 * as text. Both fromJson forms go through codeOf and messageOf, so code and message follow the
 * same rules whichever form arrives. The QJsonObject form keeps "data" as JSON, and dataMap and
 * toString look at that JSON first to avoid needless conversion.
 */
#include "common/http/http_response.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

HttpResponse::HttpResponse(int code, QString message) : code(code), message(std::move(message)) {}

namespace {
// A numeric string counts as a code, so "200" gives 200; a missing, null or non-numeric one such
// as "abc" gives -1, the same code failure() uses.
int codeOf(const QVariant &code)
{
    bool ok = false;
    const int n = code.toInt(&ok);
    return code.isValid() && !code.isNull() && ok ? n : -1;
}

QString messageOf(const QVariant &msg)
{
    return msg.isNull() ? QString() : msg.toString();
}
}  // namespace

HttpResponse HttpResponse::fromJson(const QVariantMap &json)
{
    HttpResponse r;
    r.code = codeOf(json.value(QStringLiteral("code")));
    r.message = messageOf(json.value(QStringLiteral("msg")));
    r.data = json.value(QStringLiteral("data"));
    return r;
}

HttpResponse HttpResponse::fromJson(const QJsonObject &json)
{
    // "code" and "msg" are read as their variants so both forms decode alike.
    HttpResponse r;
    r.code = codeOf(json.value(QLatin1String("code")).toVariant());
    r.message = messageOf(json.value(QLatin1String("msg")).toVariant());
    r.data = HttpData::fromJson(json.value(QLatin1String("data")));
    return r;
}

HttpResponse HttpResponse::success(QVariant data)
{
    HttpResponse r(200, QStringLiteral("请求成功"));
    r.data = std::move(data);
    return r;
}

HttpResponse HttpResponse::failure(QString error)
{
    HttpResponse r(-1, QStringLiteral("请求失败"));
    // An empty text leaves error unset, so readers can tell "no detail" from a real one.
    if (!error.isEmpty())
        r.error = std::move(error);
    return r;
}

std::optional<QVariantMap> HttpResponse::dataMap() const
{
    // Only a map that was found is kept, and later calls return it without looking at data again,
    // so data should be final before the first call.
    if (m_dataMap)
        return m_dataMap;
    if (const QJsonValue *json = data.json(); json && json->isObject()) {
        m_dataMap = json->toObject().toVariantMap();
    } else if (data.typeId() == QMetaType::QVariantMap) {
        m_dataMap = data.toMap();
    } else if (data.typeId() == QMetaType::QString) {
        // Text that itself holds a JSON object is accepted: {"a":1} gives a map with one entry,
        // while [1] or plain words give none.
        const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
        if (doc.isObject())
            m_dataMap = doc.object().toVariantMap();
    }
    return m_dataMap;
}

QString HttpResponse::toString() const
{
    QString dataText;
    if (const QJsonValue *json = data.json(); json && (json->isObject() || json->isArray()))
        dataText = QString::fromUtf8(json->isObject() ? QJsonDocument(json->toObject()).toJson(QJsonDocument::Compact)
                                                      : QJsonDocument(json->toArray()).toJson(QJsonDocument::Compact));
    else if (data.typeId() == QMetaType::QVariantMap || data.typeId() == QMetaType::QVariantList)
        dataText = QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact));
    else
        dataText = data.isValid() && !data.isNull() ? data.toString() : QStringLiteral("null");
    // message and dataText go in through one call, so a "%3" inside the message is not taken for
    // the place of the data.
    return QStringLiteral("错误码：%1, 信息：%2, data:%3").arg(code).arg(message, dataText);
}
