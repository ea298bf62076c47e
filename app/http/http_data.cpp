/*
 * Keeps one payload as raw JSON text, a parsed JSON value or a QVariant and converts only in that
 * direction, on demand. json() parses the text and variant() converts the JSON value, each storing
 * its result even though the calls are const. Type and validity questions are answered from the
 * text where possible, so asking them need not force a parse.
 */
#include "http/http_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

HttpData HttpData::fromJson(QJsonValue value)
{
    HttpData d;
    d.m_variant.reset();
    d.m_json = std::move(value);
    return d;
}

HttpData HttpData::fromJsonText(QByteArray owner, qsizetype begin, qsizetype size)
{
    HttpData d;
    d.m_variant.reset();
    d.m_text = Text{std::move(owner), begin, size};
    return d;
}

HttpData HttpData::fromJsonText(QByteArray owner, qsizetype begin, qsizetype size, QList<TextMember> members)
{
    HttpData d = fromJsonText(std::move(owner), begin, size);
    d.m_text->members = std::move(members);
    d.m_text->indexed = true;
    return d;
}

const QJsonValue *HttpData::json() const
{
    if (!m_json && m_text) {
        // Parses straight from the owner's bytes without copying them first. Text that does not
        // parse gives a null value, which is stored as well and so is not parsed again.
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromRawData(m_text->owner.constData() + m_text->begin, m_text->size));
        m_json = doc.isObject() ? QJsonValue(doc.object()) : doc.isArray() ? QJsonValue(doc.array()) : QJsonValue();
    }
    return m_json ? &*m_json : nullptr;
}

std::optional<QByteArrayView> HttpData::jsonText() const
{
    if (!m_text)
        return std::nullopt;
    return QByteArrayView(m_text->owner.constData() + m_text->begin, m_text->size);
}

HttpData HttpData::jsonTextPart(qsizetype begin, qsizetype size) const
{
    // The offset counts from the start of this text: 5 in a text starting at 10 gives 15 in the
    // same owner.
    return fromJsonText(m_text->owner, m_text->begin + begin, size);
}

const QVariant &HttpData::variant() const
{
    if (!m_variant)
        m_variant = json()->toVariant();
    return *m_variant;
}

int HttpData::typeId() const
{
    // The first byte alone decides, so the range must start at the bracket itself, without leading
    // blanks.
    if (m_text && !m_variant && !m_json)
        return m_text->owner.at(m_text->begin) == '{' ? QMetaType::QVariantMap : QMetaType::QVariantList;
    if (m_json && !m_variant) {
        if (m_json->isObject())
            return QMetaType::QVariantMap;
        if (m_json->isArray())
            return QMetaType::QVariantList;
    }
    return variant().typeId();
}

bool HttpData::isValid() const
{
    if (m_text)
        return true;
    if (m_json && !m_variant)
        return !m_json->isUndefined();
    return variant().isValid();
}

bool HttpData::isNull() const
{
    if (m_text)
        return false;
    if (m_json && !m_variant && (m_json->isObject() || m_json->isArray()))
        return false;
    return variant().isNull();
}
