// The address operations of NasFile; the rest of the entity is in nas_file.cpp.
#include "protocol/entity/nas_file.h"

#include "protocol/entity/nas_smb_access.h"

#include <http/file/file_property.h>
#include <login/repository/login_state.h>

#include <QUrl>

namespace {
// An entry carries no user: the asker names the one it acts for, and a user who has logged out
// gets nothing, so no address is built with the next user's state.
bool usable(const LoginState *login)
{
    return login && !login->ended();
}

// The URI-component form: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
QString uriComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}
}  // namespace

QCoro::Task<std::optional<QString>> NasFile::uploadToken(QPointer<LoginState> login) const
{
    if (!usable(login))
        co_return std::nullopt;
    std::shared_ptr<AddressCache> cache = m_cache;
    const QString path = intactPath().value_or(QString());
    const std::optional<QString> token = co_await FileProperty::fileOperationToken(path, 0, login);
    if (!usable(login))
        co_return std::nullopt;
    if (token && !token->isEmpty()) {
        cache->uploadToken = token;
        cache->tokenLogin = login.data();
    }
    if (cache->tokenLogin != login.data())
        co_return std::nullopt;
    // A copy: co_return moves from an lvalue it is given, which would empty the cache.
    const std::optional<QString> kept = cache->uploadToken;
    co_return kept;
}

std::optional<QString> NasFile::smbURL(const LoginState *login) const
{
    if (!usable(login))
        return std::nullopt;
    const std::optional<NasSmbSettings> conf = NasSmbAccess::settings(login);
    if (!conf)
        return std::nullopt;
    // Kept per user: copies of an entry handed to another user's objects build their own.
    if (m_cache->smbUrl && !m_cache->smbUrl->isEmpty() && m_cache->smbLogin == login)
        return m_cache->smbUrl;
    const std::optional<QString> path = intactPath();
    if (!path)
        return std::nullopt;
    // Every part is encoded once and decoded once, by whoever reads the address: a name holding
    // "%2e%2e", "%2f", "?" or "#" names that very file, never another one.
    QStringList segments{uriComponent(conf->sharename)};
    for (const QString &segment : path->split(QLatin1Char('/'), Qt::SkipEmptyParts)) segments << uriComponent(segment);
    m_cache->smbUrl = QStringLiteral("smb://") + uriComponent(conf->username) + QLatin1Char(':') +
                      uriComponent(conf->pwd) + QLatin1Char('@') + conf->host + QLatin1Char('/') +
                      segments.join(QLatin1Char('/'));
    m_cache->smbLogin = login;
    return m_cache->smbUrl;
}

QCoro::Task<std::optional<QString>> NasFile::getSMBDownloadURL(QPointer<LoginState> login) const
{
    const std::optional<QString> source = smbURL(login);
    if (!source || source->isEmpty())
        co_return std::nullopt;
    const QString local = co_await FileProperty::convertUrl(*source);
    // Without the proxy's answer the source itself would come back, password and all.
    if (local.isEmpty() || local == *source)
        co_return std::nullopt;
    co_return local;
}

QCoro::Task<QString> NasFile::getHttpDownloadURL(QPointer<LoginState> login) const
{
    const std::optional<QString> path = intactPath();
    const std::optional<FileType> type = fileType();
    if (!path || !name || !type || !usable(login))
        co_return QString();
    const QString address = co_await FileProperty::getFileHttpRangeDownloadURL(*name, *path, type, login);
    // A logout while the token was asked for: the address is no longer this user's to use.
    co_return usable(login) ? address : QString();
}

QCoro::Task<std::optional<QString>> NasFile::getDownloadURL(QPointer<LoginState> login) const
{
    if (!isVideoType())
        co_return co_await getHttpDownloadURL(login);
    if (NasSmbAccess::isConnected(login))
        co_return co_await getSMBDownloadURL(login);
    co_return co_await getHttpDownloadURL(login);
}
