#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class LoginState;

/**
 * The signed-in user's small key and value record in the preferences store, kept as one JSON
 * object under "nas_user_store_" + MD5(mobile + "$Kovi"). It holds the print agreement
 * "printProtoAgreed". Each read and write names the user's login state: another user's reads load
 * that user's record, so nothing of one user is seen by the next, and with no login state (its user
 * has logged out) nothing is read or written. An absent record is
 * created as "{}"; a record that is no JSON object makes every read and write fail (none), and
 * nothing is written over it. UI thread only.
 */
class UserLocalStore
{
public:
    static inline const QString kPrintProtoAgreed = QStringLiteral("printProtoAgreed");

    static UserLocalStore &instance();

    // The preferences key of the user's record.
    static QString preferencesKey(const QString &mobile);
    // A stored value as a boolean: booleans as they are, the texts "true" and "false"; else none.
    static std::optional<bool> dynamicToBool(const QVariant &value);

    // The user's record; none when the stored record cannot be read or there is no user.
    std::optional<QVariantMap> conf(const LoginState *login);
    // The flag; a missing or unreadable value is stored as the default and answered as it. None
    // only when the record itself cannot be read.
    std::optional<bool> readValue(const LoginState *login, const QString &key, bool defaultValue);
    // True when the value changed and was written; false when it was already so; none when the
    // record cannot be read.
    std::optional<bool> writeKValue(const LoginState *login, const QString &key, const QJsonValue &value);
    // Forgets the loaded record; the next read loads it again.
    void reload();

private:
    std::optional<QVariantMap> load(const QString &key);

    // The loaded record and the key it belongs to.
    QString m_key;
    std::optional<QVariantMap> m_map;
};
