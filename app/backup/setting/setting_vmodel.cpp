/*
 * Measures and clears three caches through a set of callables, so the view model never names a
 * real cache itself. realCaches() binds those callables to guarded pointers. initCacheSize() and
 * clearCache() each start three tasks, await them, check that the object still exists and then
 * update the shared state and text. That state also settles overlaps: a clearing begun during a
 * measurement wins, and a second clearing is refused.
 */
#include "backup/setting/setting_vmodel.h"

#include <http/file/vistrel.h>
#include <login/repository/login_state.h>
#include <protocol/file_list_const/file_list_const.h>
#include <thumbnail/file_thumbnail_cache.h>
#include <upload/upload_manager.h>

#include <QPointer>

namespace {

template <typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

QCoro::Task<std::optional<qint64>> thumbnailCacheSize(QPointer<LoginState> login)
{
    co_return co_await FileThumbnailCache::cacheSize(login);
}

// Parameters by value: the frame keeps the manager's guard, whatever becomes of the caller.
QCoro::Task<std::optional<qint64>> uploadCacheSize(QPointer<UploadManager> uploads)
{
    // Without a manager the size is a real 0, not a failure, so the total of the other two still
    // counts.
    if (!uploads)
        co_return qint64(0);
    co_return co_await uploads->cacheSize();
}

QCoro::Task<bool> clearUploadCache(QPointer<UploadManager> uploads)
{
    if (uploads)
        co_await uploads->clearCache();
    co_return true;
}

}  // namespace

SettingVModel::Caches SettingVModel::realCaches(UploadManager *uploads, LoginState *login)
{
    Caches c;
    c.proxySize = []() -> QCoro::Task<std::optional<qint64>> { co_return co_await Vistrel::getCacheSize(); };
    const QPointer<LoginState> user(login);
    // A plain lambda handing its capture to a coroutine by value: a coroutine lambda would read
    // the capture from the closure, which may be gone after a suspension.
    c.thumbnailSize = [user] { return thumbnailCacheSize(user); };
    const QPointer<UploadManager> manager(uploads);
    c.uploadSize = [manager] { return uploadCacheSize(manager); };
    c.clearProxy = [] { return Vistrel::clearCache(); };
    c.clearThumbnails = [user] {
        FileThumbnailCache::clean(user);
        return ready(true);
    };
    c.clearUploads = [manager] { return clearUploadCache(manager); };
    return c;
}

SettingVModel::SettingVModel(Caches caches, QObject *parent) : QObject(parent), m_caches(std::move(caches)) {}

QString SettingVModel::sizeText(qint64 totalBytes)
{
    return totalBytes > 0 ? formatCacheSize(totalBytes) : QStringLiteral("0");
}

QCoro::Task<> SettingVModel::initCacheSize()
{
    QPointer<SettingVModel> self(this);
    m_state = CacheState::measuring;
    emit changed();
    // The three are asked together and awaited together.
    QCoro::Task<std::optional<qint64>> proxy = m_caches.proxySize();
    QCoro::Task<std::optional<qint64>> thumbs = m_caches.thumbnailSize();
    QCoro::Task<std::optional<qint64>> uploads = m_caches.uploadSize();
    const std::optional<qint64> a = co_await std::move(proxy);
    const std::optional<qint64> b = co_await std::move(thumbs);
    const std::optional<qint64> c = co_await std::move(uploads);
    // The object may have been destroyed during the awaits, so no member is touched before this
    // check.
    if (!self)
        co_return;
    // A clearing that started meanwhile decides what is shown.
    if (m_state != CacheState::measuring)
        co_return;
    m_state = CacheState::showing;
    // Tests presence, not value: sizes 5, 0 and 7 give 12, while one missing size leaves the
    // earlier text.
    if (a && b && c)
        m_cacheSize = sizeText(*a + *b + *c);
    emit changed();
}

QCoro::Task<SettingVModel::ClearOutcome> SettingVModel::clearCache()
{
    QPointer<SettingVModel> self(this);
    if (m_state == CacheState::clearing)
        co_return ClearOutcome::ignored;
    m_state = CacheState::clearing;
    emit changed();
    QCoro::Task<bool> proxy = m_caches.clearProxy();
    QCoro::Task<bool> thumbs = m_caches.clearThumbnails();
    QCoro::Task<bool> uploads = m_caches.clearUploads();
    const bool a = co_await std::move(proxy);
    const bool b = co_await std::move(thumbs);
    const bool c = co_await std::move(uploads);
    // The caches were still cleared here; ignored just means nobody is left to show it.
    if (!self)
        co_return ClearOutcome::ignored;
    m_state = CacheState::showing;
    // Set without measuring again, also when a part failed.
    m_cacheSize = QStringLiteral("0");
    emit changed();
    co_return a &&b &&c ? ClearOutcome::cleared : ClearOutcome::partlyFailed;
}
