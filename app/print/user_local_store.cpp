/*
 * Keeps one user's record in memory and mirrors it to the preferences store as JSON text. Reads
 * and writes first go through conf, which picks the record by the login's mobile and loads it when
 * the user changes or nothing is held. Changes are made in the held map, then the whole object is
 * written back under the held key, so map and key must always belong together.
 */
#include "print/user_local_store.h"

#include <login/repository/login_state.h>

#include <platform/preferences_store.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

UserLocalStore &UserLocalStore::instance()
{
    static UserLocalStore store;
    return store;
}

// Existing records are found only through this exact text, so changing the prefix, the suffix or
// the digest would orphan them.
QString UserLocalStore::preferencesKey(const QString &mobile)
{
    const QByteArray digest =
        QCryptographicHash::hash((mobile + QStringLiteral("$Kovi")).toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("nas_user_store_") + QString::fromLatin1(digest);
}

std::optional<bool> UserLocalStore::dynamicToBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QStringLiteral("true"))
            return true;
        if (value.toString() == QStringLiteral("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<QVariantMap> UserLocalStore::load(const QString &key)
{
    platform::PreferencesStore &prefs = platform::PreferencesStore::instance();
    const std::optional<QString> text = prefs.getString(key);
    if (!text) {
        prefs.setString(key, QStringLiteral("{}"));
        return QVariantMap{};
    }
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    // Unparsable text and a JSON array both end here, leaving the stored text as it is.
    if (!document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

std::optional<QVariantMap> UserLocalStore::conf(const LoginState *login)
{
    if (!login)
        return std::nullopt;
    const QString key = preferencesKey(login->signedInMobile());
    // A failed load leaves m_map empty, so the next call tries the store again even for the same
    // key.
    if (!m_map || key != m_key) {
        m_key = key;
        m_map = load(key);
    }
    return m_map;
}

std::optional<bool> UserLocalStore::readValue(const LoginState *login, const QString &key, bool defaultValue)
{
    // Called for its effect too: it makes m_map this user's record, which the lines below
    // dereference.
    if (!conf(login))
        return std::nullopt;
    const QVariant value = m_map->value(key);
    if (m_map->contains(key)) {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool();
        // A stored text "true" becomes the boolean true in memory, so a later writeKValue of true
        // finds no change and leaves the text stored.
        if (const std::optional<bool> converted = dynamicToBool(value)) {
            // Kept converted in memory; the stored text stays until the next write.
            m_map->insert(key, *converted);
            return converted;
        }
    }
    const std::optional<bool> wrote = writeKValue(login, key, defaultValue);
    if (wrote && *wrote)
        m_map->insert(key, defaultValue);
    const QVariant now = m_map->value(key);
    return now.typeId() == QMetaType::Bool ? now.toBool() : defaultValue;
}

std::optional<bool> UserLocalStore::writeKValue(const LoginState *login, const QString &key, const QJsonValue &value)
{
    if (!conf(login))
        return std::nullopt;
    // An equal value returns before the store is touched; an absent key is always written, even
    // when value is null.
    if (m_map->contains(key) && QJsonValue::fromVariant(m_map->value(key)) == value)
        return false;
    m_map->insert(key, value.toVariant());
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(*m_map)).toJson(QJsonDocument::Compact);
    platform::PreferencesStore::instance().setString(m_key, QString::fromUtf8(text));
    return true;
}

void UserLocalStore::reload()
{
    // The empty map alone forces the next conf to load, whatever the key.
    m_map.reset();
    m_key.clear();
}
