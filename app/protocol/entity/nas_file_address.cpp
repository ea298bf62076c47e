// The address operations of NasFile; the rest of the entity is in nas_file.cpp.
#include "protocol/entity/nas_file.h"

#include "protocol/entity/nas_smb_access.h"

#include <login/repository/auth_repository.h>
#include <http/file/file_property.h>

#include <QUrl>

namespace {
// An entry carries no user: its addresses are for the user signed in when they are asked for, and
// each request of one address keeps to that user.
QPointer<LoginState> signedInNow()
{
    return &AuthRepository::instance().current();
}

// The URI-component form: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
QString uriComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}
}  // namespace

QCoro::Task<std::optional<QString>> NasFile::uploadToken() const
{
    std::shared_ptr<AddressCache> cache = m_cache;
    const QString path = intactPath().value_or(QString());
    const std::optional<QString> token = co_await FileProperty::fileOperationToken(path, 0, signedInNow());
    if (token && !token->isEmpty())
        cache->uploadToken = token;
    // A copy: co_return moves from an lvalue it is given, which would empty the cache.
    const std::optional<QString> kept = cache->uploadToken;
    co_return kept;
}

std::optional<QString> NasFile::smbURL() const
{
    if (m_cache->smbUrl && !m_cache->smbUrl->isEmpty())
        return m_cache->smbUrl;
    const std::optional<NasSmbSettings> conf = NasSmbAccess::settings();
    const std::optional<QString> path = intactPath();
    if (!conf || !path)
        return m_cache->smbUrl;
    // Every part is encoded once and decoded once, by whoever reads the address: a name holding
    // "%2e%2e", "%2f", "?" or "#" names that very file, never another one.
    QStringList segments{uriComponent(conf->sharename)};
    for (const QString &segment : path->split(QLatin1Char('/'), Qt::SkipEmptyParts)) segments << uriComponent(segment);
    m_cache->smbUrl = QStringLiteral("smb://") + uriComponent(conf->username) + QLatin1Char(':') +
                      uriComponent(conf->pwd) + QLatin1Char('@') + conf->host + QLatin1Char('/') +
                      segments.join(QLatin1Char('/'));
    return m_cache->smbUrl;
}

QCoro::Task<std::optional<QString>> NasFile::getSMBDownloadURL() const
{
    const std::optional<QString> source = smbURL();
    if (!source || source->isEmpty())
        co_return std::nullopt;
    const QString local = co_await FileProperty::convertUrl(*source);
    // Without the proxy's answer the source itself would come back, password and all.
    if (local.isEmpty() || local == *source)
        co_return std::nullopt;
    co_return local;
}

QCoro::Task<QString> NasFile::getHttpDownloadURL() const
{
    const std::optional<QString> path = intactPath();
    const std::optional<FileType> type = fileType();
    if (!path || !name || !type)
        co_return QString();
    co_return co_await FileProperty::getFileHttpRangeDownloadURL(*name, *path, type, signedInNow());
}

QCoro::Task<std::optional<QString>> NasFile::getDownloadURL() const
{
    if (!isVideoType())
        co_return co_await getHttpDownloadURL();
    if (NasSmbAccess::isConnected())
        co_return co_await getSMBDownloadURL();
    co_return co_await getHttpDownloadURL();
}
