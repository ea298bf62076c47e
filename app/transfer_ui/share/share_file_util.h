#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class DownloadManager;
class LoginState;
class NasFile;
class QWidget;

// A finished download into the storage folder, as the share lookup reads it.
struct FinishedDownload
{
    QString remoteFilePath;  // the full NAS path of the downloaded file
    QString remoteFileName;
    qint64 fileSize = 0;
    QString json;  // the row as JSON, for the debug trace
    std::function<QCoro::Task<QString>()> localFilePath;  // "" when there is no local copy
};

/**
 * Hands local files to the system share sheet and offers the bottom menus from which a local or
 * downloaded file is shared, its path copied or a photo added to the smart albums. Downloads
 * nothing: a NAS file can be shared only once its download has finished. Static, no state beyond
 * the two sources the transfer layer installs.
 */
class ShareFileUtil
{
public:
    using FinishedDownloads = std::function<QList<FinishedDownload>()>;
    // Uploads to the smart albums; true only when the upload really succeeded (it toasts its own
    // failures).
    using SmartAlbumUpload = std::function<QCoro::Task<bool>(QString name, QString path)>;

    static void popPhotoUploadMenu(const QString &name, const QString &path, QWidget *context, bool showCopy);
    // login: the user the page was made for; the smart-album upload goes for that user only.
    static void popPhotoUploadAiMenu(const QString &name, const QString &path, QWidget *context, LoginState *login);
    static QCoro::Task<> shareFile(QString path);
    // Looks the file up among the finished downloads of `downloads`, the download manager of the
    // page's session (none: nothing is found).
    static QCoro::Task<> checkExitAndShare(NasFile file, QPointer<DownloadManager> downloads);
    static QString getMySubName(const QString &name);

    static void setFinishedDownloads(FinishedDownloads source);
    // Without one, the smart-album entry runs the real upload through to the album's commit.
    static void setSmartAlbumUpload(SmartAlbumUpload upload);
};
