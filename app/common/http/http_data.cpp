/*
 * Holds a response value as JSON and converts it to a QVariant only when one is asked for, keeping
 * the result for later calls.
 */
#include "common/http/http_data.h"

HttpData HttpData::fromJson(QJsonValue value)
{
    HttpData d;
    d.m_variant.reset();
    d.m_json = std::move(value);
    return d;
}

const QVariant &HttpData::variant() const
{
    if (!m_variant)
        m_variant = m_json->toVariant();
    return *m_variant;
}

int HttpData::typeId() const
{
    // Objects and arrays are answered from the JSON itself, which spares converting a large body
    // just to learn its type.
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
    if (m_json && !m_variant)
        return !m_json->isUndefined();
    return variant().isValid();
}

bool HttpData::isNull() const
{
    if (m_json && !m_variant && (m_json->isObject() || m_json->isArray()))
        return false;
    return variant().isNull();
}
