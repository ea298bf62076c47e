#include "common/http/http_response.h"

#include <QJsonDocument>
#include <QJsonObject>

HttpResponse::HttpResponse(int code, QString message) : code(code), message(std::move(message)) {}

HttpResponse HttpResponse::fromJson(const QVariantMap &json)
{
    HttpResponse r;
    const QVariant code = json.value(QStringLiteral("code"));
    bool ok = false;
    const int n = code.toInt(&ok);
    r.code = code.isValid() && !code.isNull() && ok ? n : -1;
    const QVariant msg = json.value(QStringLiteral("msg"));
    r.message = msg.isNull() ? QString() : msg.toString();
    r.data = json.value(QStringLiteral("data"));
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
    if (!error.isEmpty())
        r.error = std::move(error);
    return r;
}

std::optional<QVariantMap> HttpResponse::dataMap() const
{
    if (m_dataMap)
        return m_dataMap;
    if (data.typeId() == QMetaType::QVariantMap) {
        m_dataMap = data.toMap();
    } else if (data.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
        if (doc.isObject())
            m_dataMap = doc.object().toVariantMap();
    }
    return m_dataMap;
}

QString HttpResponse::toString() const
{
    QString dataText;
    if (data.typeId() == QMetaType::QVariantMap || data.typeId() == QMetaType::QVariantList)
        dataText = QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact));
    else
        dataText = data.isValid() && !data.isNull() ? data.toString() : QStringLiteral("null");
    return QStringLiteral("错误码：%1, 信息：%2, data:%3").arg(code).arg(message, dataText);
}
