#pragma once

#include <http/request_scope.h>

#include <protocol/entity/nas_file.h>

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class LoginState;
class QTimer;

// How far one picture of the gallery has got; the order is the order a picture moves through.
enum class PhotoLoadStatus {
    none = 0,       // nothing to show yet
    thumbnail = 1,  // the cached thumbnail is shown, the full picture not yet located
    located = 2,    // the full picture is known (cached file or download address) and loading
    shown = 3,      // the full picture is on screen
    failed = 4,     // loading or decoding the full picture failed; reload() starts again
};

/**
 * The load state of one gallery picture. load() finds the cached thumbnail first, then the full
 * picture: the cached "source" copy when an earlier viewing kept one, else the transfer server's
 * download address. The widget that shows the picture reports back what happened to the full
 * picture (shown from bytes, shown from the cache, failed), and the model keeps a downloaded
 * picture in the thumbnail cache once it was shown. Every entry point checks the status first, so
 * repeated calls are harmless. statusChanged() repeats the status to the widget; changes reported
 * while the widget paints are delivered through the event loop. UI thread only.
 */
class PhotoViewModel : public QObject
{
    Q_OBJECT
public:
    // login: the user whose NAS holds the file; the picture is fetched for that user (none fetches
    // nothing) and cached in that user's folder.
    PhotoViewModel(NasFile file, QPointer<LoginState> login, QObject *parent = nullptr);

    const NasFile &file() const { return m_file; }
    PhotoLoadStatus loadStatus() const { return m_loadStatus; }
    // The status as the widget last heard it.
    PhotoLoadStatus notifiedStatus() const { return m_notified; }
    const std::optional<QString> &imageUrl() const { return m_imageUrl; }
    const std::optional<QString> &thumbnailFile() const { return m_thumbnailFile; }
    const std::optional<QString> &originFile() const { return m_originFile; }
    // The cached full picture under the file's own name: what sharing hands on.
    const std::optional<QString> &originFilePath() const { return m_originFilePath; }
    bool originFromCache() const { return m_originFromCache; }

    // Starts or continues loading; returns at once when loading has started before.
    QCoro::Task<> load();
    // After a failure: starts again, keeping the thumbnail already found.
    QCoro::Task<> reload();
    void imageLoadFailed();
    // The downloaded bytes of the full picture, reported once it is on screen; kept in the cache.
    // shown: the picture decoded from them; the cache's small variant is made from it.
    QCoro::Task<> bytesLoadCompleted(QByteArray bytes, QImage shown = {});
    // The cached full picture is on screen; decoded false when it could not be decoded after all.
    QCoro::Task<> imageDecodeCompleted(bool decoded, QImage shown = {});

    // The page is on screen: its full picture is looked up at once, not after the delay.
    void lookUpNow();

    // The product's delay before a page built ahead looks up its full picture.
    static constexpr int kDefaultLookupDelayMs = 50;
    // The delay before the full picture of a page built ahead is looked up, so a fast swipe does not
    // start lookups for pages it only passes; tests set 0.
    static void setLookupDelayMs(int ms);

signals:
    void statusChanged(PhotoLoadStatus status);

private:
    QCoro::Task<> loadOrigin();
    // Starts the lookup of this load unless it has started.
    void startLookup();
    void notify(PhotoLoadStatus status);
    void notifyLater();

    NasFile m_file;
    const QPointer<LoginState> m_login;
    PhotoLoadStatus m_loadStatus = PhotoLoadStatus::none;
    PhotoLoadStatus m_notified = PhotoLoadStatus::none;
    std::optional<QString> m_imageUrl;
    std::optional<QString> m_thumbnailFile;
    std::optional<QString> m_originFile;
    std::optional<QString> m_originFilePath;
    bool m_originFromCache = false;
    // The cache's list-size variant was there when the full picture was looked up.
    bool m_listVariantCached = false;
    // The page is shown: the lookup waits for nothing.
    bool m_urgent = false;
    // The lookup of the current load has started (reset by reload()).
    bool m_lookupStarted = false;
    // The delay before a page built ahead looks up; stopped when the lookup starts sooner.
    QTimer *m_lookupDelay;
    RequestScope m_work;
};
