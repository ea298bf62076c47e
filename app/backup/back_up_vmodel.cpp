/*
 * Keeps one user's backup switches, folder and last backup time in memory and writes them as a
 * single JSON text to local storage after a setter changes a field. setup() reads that text back,
 * setJson() applies it key by key, and getBackupFolder() then lets the server's folder replace the
 * stored one through setFolder(), which saves it again if it differs. The object can be destroyed
 * while a coroutine waits, so a coroutine that needs members after a co_await checks a QPointer to
 * itself first.
 */
#include "backup/back_up_vmodel.h"

#include <core/config/config.h>
#include <core/logger/log.h>
#include <http/http_client.h>
#include <login/feature/feature_manager.h>
#include <login/local/local_storage.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/login_state.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QVariantMap>

namespace {
const QString kBackUpVmodelTag = QStringLiteral("autobackup");

// Gives the text as a quoted JSON string, so a quote or backslash in a folder name cannot break
// the record: a"b becomes the 8 characters ["a\"b"], of which the middle 6 are kept.
QString jsonString(const QString &text)
{
    // A one-element array gives the escaped string form; its brackets are cut off.
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.mid(1, doc.size() - 2));
}
}  // namespace

BackUpVModel::BackUpVModel(LoginState *login) : m_login(login) {}

QString BackUpVModel::nasBackupConfig(const QString &mobile)
{
    return QStringLiteral("backup_config_") + mobile;
}

QString BackUpVModel::recordKey() const
{
    // Once the login state is gone the key is the bare prefix, with no number behind it.
    return nasBackupConfig(m_login ? m_login->signedInMobile() : QString());
}

void BackUpVModel::setSwitchOn(bool on)
{
    if (m_switchOn == on)
        return;
    m_switchOn = on;
    // The field must be set before this call: a QCoro task runs at once up to its first wait, and
    // onChanged() takes the record's text in that stretch.
    m_work.start(onChanged());
}

void BackUpVModel::setSwitchNoWifiOn(bool on)
{
    if (m_switchNoWifiOn == on)
        return;
    m_switchNoWifiOn = on;
    m_work.start(onChanged());
}

void BackUpVModel::setFolder(std::optional<QString> folder)
{
    // No folder and an empty folder name are different values here, so going from one to the other
    // is saved and announced.
    if (m_folder == folder)
        return;
    m_folder = std::move(folder);
    m_work.start(onChanged());
}

QCoro::Task<> BackUpVModel::onChanged()
{
    QPointer<BackUpVModel> self(this);
    // Key and text are taken before the wait, so this save writes the state of its own change even
    // if another setter runs meanwhile.
    const QString key = recordKey();
    const QString text = toString();
    co_await LocalStorage::save(key, text);
    if (self)
        emit changed();
}

QCoro::Task<> BackUpVModel::setup(std::function<void()> onLoaded)
{
    QPointer<BackUpVModel> self(this);
    const std::optional<QString> stored = co_await LocalStorage::fetch(recordKey());
    if (!self)
        co_return;
    if (stored && !stored->isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
        if (!doc.isObject()) {
            Log::shared().warning(kBackUpVmodelTag, QStringLiteral("stored backup config is not a JSON object"));
        } else {
            // Not awaited: the fields are applied by the time this returns, unless the switch is
            // on without a folder. Then setJson() waits for the NAS, and changed() below goes out
            // before the folder and onLoaded.
            m_work.start(setJson(doc.object(), onLoaded));
            // Attached before the signal below, so the loaded record is logged too; a second
            // setup() finds the connection and does not log twice.
            if (!m_logConnection)
                m_logConnection = connect(this, &BackUpVModel::changed, this, [this] {
                    Log::shared().info(kBackUpVmodelTag, QStringLiteral("config changed: ") + toString());
                });
            emit changed();
        }
    }
    co_await getBackupFolder();
}

QCoro::Task<bool> BackUpVModel::setJson(QJsonObject json, std::function<void()> onLoaded)
{
    QPointer<BackUpVModel> self(this);
    const QJsonValue on = json.value(QStringLiteral("switchOn"));
    if (!on.isBool())
        co_return false;
    m_switchOn = on.toBool();
    const QJsonValue noWifi = json.value(QStringLiteral("switchNoWifiOn"));
    if (!noWifi.isBool())
        co_return false;
    m_switchNoWifiOn = noWifi.toBool();
    const QJsonValue last = json.value(QStringLiteral("lastBackUpTime"));
    // toInteger() gives 0 for a number that is not whole, so 12.5 is compared with 0 and refused,
    // while 0 itself passes.
    if (!last.isDouble() || last.toDouble() != double(last.toInteger()))
        co_return false;
    m_lastBackUpTime = last.toInteger();
    const QJsonValue path = json.value(QStringLiteral("path"));
    // A missing key is undefined, not null, and is refused; an explicit null means that no folder
    // was chosen.
    if (!path.isString() && !path.isNull())
        co_return false;
    // Assigned directly, because setFolder() would save the record while it is still being read.
    m_folder = path.isString() ? std::optional<QString>(path.toString()) : std::nullopt;
    // A switched-on backup needs a folder. onLoaded waits for the NAS to answer, but runs whether
    // or not it accepted the default.
    if (m_switchOn && !m_folder) {
        co_await setBackupFolder(kDefaultFolder);
        if (!self)
            co_return false;
    }
    if (onLoaded)
        onLoaded();
    co_return true;
}

QCoro::Task<bool> BackUpVModel::getBackupFolder()
{
    QPointer<BackUpVModel> self(this);
    const HttpResponse answer =
        co_await HttpClient::control().forLogin(m_login).post(QStringLiteral("/nas/photo/getSyncConfig"));
    if (!self || !answer.isSuccess())
        co_return false;
    const std::optional<QVariantMap> data = answer.dataMap();
    if (!data || data->isEmpty())
        co_return false;
    const QVariant path = data->value(QStringLiteral("path"));
    if (path.typeId() != QMetaType::QString || path.toString().isEmpty()) {
        // The start goes on with the folder known here (or the default one).
        Log::shared().warning(kBackUpVmodelTag, QStringLiteral("getSyncConfig answered without a path"));
        co_return false;
    }
    // The same folder as before causes neither a save nor a signal.
    setFolder(path.toString());
    co_return true;
}

QCoro::Task<bool> BackUpVModel::setBackupFolder(QString folder)
{
    QPointer<BackUpVModel> self(this);
    const QVariantMap body{{QStringLiteral("path"), folder}};
    const HttpResponse answer =
        co_await HttpClient::control().forLogin(m_login).post(QStringLiteral("/nas/photo/editSyncConfig"), body);
    if (!self || !answer.isSuccess())
        co_return false;
    // Adopted only after the NAS accepted it, so a refused folder never reaches the stored record.
    setFolder(folder);
    co_return true;
}

bool BackUpVModel::isSmartAlbumPath(const QString &path) const
{
    return path == kSmartAlbumFolder && FeatureManager::isSmartAlbumIsEnable(m_login) &&
           !AreaLbsManager::instance().isChongqing();
}

// Slashes become the separators of the shown path: /a/b gives the product name followed by >a>b.
// The share folder gets its fixed label only if the feature is listed and the area check passes;
// otherwise it is shown like any other path.
QString BackUpVModel::folderTip() const
{
    if (!m_folder)
        return {};
    const QString product = Config::productName();
    if (FeatureManager::featureList().contains(QStringLiteral("share_space")) &&
        !AreaLbsManager::instance().isChongqing() && *m_folder == kShareFolder)
        return product + QStringLiteral(">公共空间");
    QString shown = *m_folder;
    shown.replace(QLatin1Char('/'), QLatin1Char('>'));
    return product + shown;
}

QJsonObject BackUpVModel::toJson() const
{
    return {{QStringLiteral("switchOn"), m_switchOn},
            {QStringLiteral("switchNoWifiOn"), m_switchNoWifiOn},
            {QStringLiteral("lastBackUpTime"), m_lastBackUpTime},
            {QStringLiteral("path"), m_folder ? QJsonValue(*m_folder) : QJsonValue(QJsonValue::Null)}};
}

QString BackUpVModel::toString() const
{
    // Written by hand: the keys keep their order.
    return QStringLiteral("{\"switchOn\":%1,\"switchNoWifiOn\":%2,\"lastBackUpTime\":%3,\"path\":%4}")
        .arg(m_switchOn ? QStringLiteral("true") : QStringLiteral("false"),
             m_switchNoWifiOn ? QStringLiteral("true") : QStringLiteral("false"), QString::number(m_lastBackUpTime),
             m_folder ? jsonString(*m_folder) : QStringLiteral("null"));
}

void BackUpVModel::close()
{
    disconnect(m_logConnection);
    m_logConnection = {};
}

void BackUpVModel::reset()
{
    // The listener goes first, so the signal at the end is not logged as a config change.
    disconnect(m_logConnection);
    m_logConnection = {};
    // Worked out before the fields are cleared; a reset of untouched settings stays silent.
    const bool was = m_switchOn || m_switchNoWifiOn || m_lastBackUpTime != 0 || m_folder;
    m_switchOn = false;
    m_switchNoWifiOn = false;
    m_lastBackUpTime = 0;
    m_folder.reset();
    if (was)
        emit changed();
}
