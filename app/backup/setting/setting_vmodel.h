#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LoginState;
class UploadManager;

/**
 * The settings page's cache row: the total size of the local caches (the video proxy's segments,
 * the thumbnails and the copies made for uploads) and clearing them. The size is measured once;
 * after clearing the row shows "0" until the page is opened again. changed() follows every change
 * of what the row shows.
 */
class SettingVModel : public QObject
{
    Q_OBJECT
public:
    enum class CacheState { measuring, showing, clearing };
    enum class ClearOutcome { cleared, partlyFailed, ignored };

    // The three caches; the real ones unless a test puts others.
    struct Caches
    {
        std::function<QCoro::Task<std::optional<qint64>>()> proxySize;
        std::function<QCoro::Task<std::optional<qint64>>()> thumbnailSize;
        std::function<QCoro::Task<std::optional<qint64>>()> uploadSize;
        std::function<QCoro::Task<bool>()> clearProxy;
        std::function<QCoro::Task<bool>()> clearThumbnails;
        std::function<QCoro::Task<bool>()> clearUploads;
    };
    // The real caches; the upload copies are those of the given session's manager, the thumbnails
    // those of its user (neither signed out).
    static Caches realCaches(UploadManager *uploads, LoginState *login);

    explicit SettingVModel(Caches caches, QObject *parent = nullptr);

    CacheState cacheState() const { return m_state; }
    bool loading() const { return m_state == CacheState::clearing; }
    // "0" until a total above 0 was measured, then gigabytes with one decimal ("0.3GB").
    QString cacheSize() const { return m_cacheSize; }

    // Adds the three sizes; a failed one leaves "0".
    QCoro::Task<> initCacheSize();
    // Clears all three together; a tap while clearing is ignored.
    QCoro::Task<ClearOutcome> clearCache();

    static QString sizeText(qint64 totalBytes);

signals:
    void changed();

private:
    Caches m_caches;
    CacheState m_state = CacheState::showing;
    QString m_cacheSize = QStringLiteral("0");
};
