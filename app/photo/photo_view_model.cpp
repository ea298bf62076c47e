#include "photo/photo_view_model.h"

#include <core/logger/log.h>
#include <thumbnail/file_thumbnail_cache.h>

#include <core/logger/file_find_log.h>
#include <redact/redact.h>

#include <QPointer>
#include <QTimer>

namespace {
int s_lookupDelayMs = PhotoViewModel::kDefaultLookupDelayMs;
}  // namespace

PhotoViewModel::PhotoViewModel(NasFile file, QPointer<LoginState> login, QObject *parent)
    : QObject(parent), m_file(std::move(file)), m_login(std::move(login)), m_lookupDelay(new QTimer(this))
{
    m_lookupDelay->setSingleShot(true);
    connect(m_lookupDelay, &QTimer::timeout, this, &PhotoViewModel::startLookup);
}

void PhotoViewModel::setLookupDelayMs(int ms)
{
    s_lookupDelayMs = ms;
}

QCoro::Task<> PhotoViewModel::load()
{
    if (m_loadStatus != PhotoLoadStatus::none)
        co_return;
    QPointer<PhotoViewModel> self(this);
    if (!m_thumbnailFile) {
        const std::optional<QString> thumbnail = co_await FileThumbnailCacheHelper::getThumbnailFile(m_login, m_file);
        if (!self)
            co_return;
        m_thumbnailFile = thumbnail;
    }
    // A second load() may have passed the first check while this one waited.
    if (m_loadStatus != PhotoLoadStatus::none)
        co_return;
    if (m_thumbnailFile) {
        m_loadStatus = PhotoLoadStatus::thumbnail;
        notify(PhotoLoadStatus::thumbnail);
    }
    if (m_urgent)
        startLookup();
    else
        m_lookupDelay->start(s_lookupDelayMs);
}

void PhotoViewModel::lookUpNow()
{
    m_urgent = true;
    // Before load() has found the thumbnail, it looks up at once when it has.
    if (m_lookupDelay->isActive())
        startLookup();
}

void PhotoViewModel::startLookup()
{
    m_lookupDelay->stop();
    if (m_lookupStarted)
        return;
    m_lookupStarted = true;
    m_work.start(loadOrigin());
}

QCoro::Task<> PhotoViewModel::reload()
{
    m_loadStatus = PhotoLoadStatus::none;
    m_lookupDelay->stop();
    m_lookupStarted = false;
    m_imageUrl.reset();
    m_originFile.reset();
    m_originFromCache = false;
    notify(PhotoLoadStatus::none);
    co_await load();
}

QCoro::Task<> PhotoViewModel::loadOrigin()
{
    QPointer<PhotoViewModel> self(this);
    // The cached full picture and its named copy, found in one look.
    const OriginFiles found = co_await FileThumbnailCache::findOriginFiles(m_login, m_file);
    if (!self)
        co_return;
    fPrint(QStringLiteral("find source realFile: ") + found.named.value_or(QString()));
    if (found.named && found.namedExists)
        m_originFilePath = found.named;
    m_listVariantCached = found.listVariantExists;
    // Located once per load: a reload clears the status and looks again.
    if (m_loadStatus == PhotoLoadStatus::located || m_loadStatus == PhotoLoadStatus::shown)
        co_return;
    fPrint(QStringLiteral("find source: ") + found.source);
    if (found.sourceExists) {
        m_originFile = found.source;
        m_originFromCache = true;
        m_loadStatus = PhotoLoadStatus::located;
        notify(PhotoLoadStatus::located);
        co_return;
    }
    // The copy lives in this frame: the model may go while the address is built.
    const NasFile file = m_file;
    const QString url = co_await file.getHttpDownloadURL(m_login);
    if (!self)
        co_return;
    m_imageUrl = url;
    // The address carries the file's operation token.
    fPrint(QStringLiteral("prepare to load imageUrl: ") + Redact::address(url));
    m_loadStatus = PhotoLoadStatus::located;
    notify(PhotoLoadStatus::located);
}

void PhotoViewModel::imageLoadFailed()
{
    if (m_loadStatus == PhotoLoadStatus::failed)
        return;
    m_loadStatus = PhotoLoadStatus::failed;
    notifyLater();
}

QCoro::Task<> PhotoViewModel::bytesLoadCompleted(QByteArray bytes, QImage shown)
{
    if (m_loadStatus == PhotoLoadStatus::shown)
        co_return;
    m_loadStatus = PhotoLoadStatus::shown;
    QPointer<PhotoViewModel> self(this);
    const FileSave saved =
        co_await FileThumbnailCache::saveOriginImageToCache(m_login, m_file, std::move(bytes), std::move(shown));
    if (!self)
        co_return;
    if (saved.success && saved.path)
        m_originFilePath = saved.path;
    notify(m_loadStatus);
}

QCoro::Task<> PhotoViewModel::imageDecodeCompleted(bool decoded, QImage shown)
{
    if (m_loadStatus == PhotoLoadStatus::shown)
        co_return;
    m_loadStatus = PhotoLoadStatus::shown;
    notifyLater();
    // Nothing is missing beside the cached file: no trip to the disk.
    if (!decoded || !m_originFile || (m_originFilePath && m_listVariantCached))
        co_return;
    // The cached file stays as it is: only its named copy and the list-size variant are made sure
    // of, the variant from the picture on screen, without reading the file back.
    QPointer<PhotoViewModel> self(this);
    const FileSave saved = co_await FileThumbnailCache::keepShownOrigin(m_login, m_file, std::move(shown));
    if (self && saved.success && saved.path)
        m_originFilePath = saved.path;
}

void PhotoViewModel::notify(PhotoLoadStatus status)
{
    m_notified = status;
    emit statusChanged(status);
}

void PhotoViewModel::notifyLater()
{
    QMetaObject::invokeMethod(
        this, [this] { notify(m_loadStatus); }, Qt::QueuedConnection);
}
