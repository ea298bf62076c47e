#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class LoginState;

/**
 * The signed-in user's album-backup settings: the backup switch, the mobile-data switch and the
 * NAS folder that receives the photos. The record is kept as JSON under the key of the user it was
 * made for in the preferences store; the folder is also kept by the NAS (read and changed through
 * the control server, with that user's token). One per signed-in session, which makes it before the photo backup and
 * closes it after, so nothing of one user is seen by the next.
 *
 * changed() follows every setter that changed a field, after the record was saved.
 */
class BackUpVModel : public QObject
{
    Q_OBJECT
public:
    static inline const QString kDefaultFolder = QStringLiteral("/相册备份");
    static inline const QString kSmartAlbumFolder = QStringLiteral("/智能相册");
    static inline const QString kShareFolder = QStringLiteral("/homeshare");

    // login: the user whose settings these are.
    explicit BackUpVModel(LoginState *login);

    bool switchOn() const { return m_switchOn; }
    bool switchNoWifiOn() const { return m_switchNoWifiOn; }
    qint64 lastBackUpTime() const { return m_lastBackUpTime; }
    const std::optional<QString> &folder() const { return m_folder; }

    // Each saves the record and then notifies, when the value differs.
    void setSwitchOn(bool on);
    void setSwitchNoWifiOn(bool on);
    void setFolder(std::optional<QString> folder);
    // Saves the record, then emits changed().
    QCoro::Task<> onChanged();

    // Loads the user's stored record (onLoaded runs once it was applied; not without a record),
    // then asks the NAS for the folder.
    QCoro::Task<> setup(std::function<void()> onLoaded);
    // Applies a stored record; false, with the keys before the bad one applied, when a key is
    // missing or of the wrong type.
    QCoro::Task<bool> setJson(QJsonObject json, std::function<void()> onLoaded);
    // The folder the NAS keeps; false, with the folder unchanged, for a failure or an answer
    // without a folder.
    QCoro::Task<bool> getBackupFolder();
    // Sends a new folder to the NAS and adopts it when the NAS accepted it.
    QCoro::Task<bool> setBackupFolder(QString folder);

    bool isSmartAlbumPath(const QString &path) const;
    // The folder as the settings page shows it ("Vantorix>相册备份"); "" without a folder.
    QString folderTip() const;
    // "backup_config_" and the mobile number.
    static QString nasBackupConfig(const QString &mobile);
    // The key of this user's record.
    QString recordKey() const;
    // The user whose settings these are; null once that login state has gone.
    LoginState *login() const { return m_login.data(); }

    QJsonObject toJson() const;
    // The record's text with its keys in their fixed order.
    QString toString() const;

    // Back to the initial values, without saving; the per-user log listener goes too.
    void reset();
    // The session ends: the per-user log listener goes; nothing is announced, the pages showing
    // these settings go with the session.
    void close();

signals:
    void changed();

private:
    QPointer<LoginState> m_login;
    bool m_switchOn = false;
    bool m_switchNoWifiOn = false;
    qint64 m_lastBackUpTime = 0;
    std::optional<QString> m_folder;
    // The "config changed" log line is attached once per user.
    QMetaObject::Connection m_logConnection;
    RequestScope m_work;
};
