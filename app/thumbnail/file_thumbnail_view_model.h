#pragma once

#include <core/file_types/file_types.h>
#include <protocol/entity/nas_file.h>

#include <transfer_base/db/download_file.h>
#include <transfer_base/db/upload_model_data.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class LoginState;

/**
 * One kind of item that can show a thumbnail, seen through the few values the thumbnail code needs.
 * Each list that shows thumbnails supplies a source over its own item type; the view model caches
 * what the source answers. A source answers from its item as it is now (a download row's status
 * changes while it runs).
 */
class ThumbnailSource
{
public:
    // The order is the order the view model consults its sources in.
    enum class Kind { nasFile, downloadRow, uploadRow, copyItem, cameraRecording };

    virtual ~ThumbnailSource() = default;

    virtual Kind kind() const = 0;
    // The identity in the disk and memory caches; none when the item has no path.
    virtual std::optional<QString> thumbnailKey() const = 0;
    virtual std::optional<QString> filePath() const = 0;
    virtual qint64 size() const = 0;
    virtual std::optional<FileType> fileType() const = 0;
    virtual QString fileStatus() const = 0;
    virtual bool shouldLoadThumbnailData() const { return true; }
    // A copy of the file on the phone, "" when there is none.
    virtual QCoro::Task<QString> localFilePath() const;
    // Where the whole file (or its cover) can be fetched from for the user of `login`, "" when
    // nowhere or when that user's state has gone or ended.
    virtual QCoro::Task<QString> downloadUrl(QPointer<LoginState> login) const;
    // Whether the item's thumbnail is a cover picture downloaded from downloadUrl().
    virtual bool isCoverItem() const { return false; }
    // The NAS file behind the item, where the item is one.
    virtual const NasFile *nasFile() const { return nullptr; }
    virtual QString toString() const = 0;
};

/**
 * The one view of an item that the thumbnail cache, loaders, provider and widget work on. Made of
 * exactly one source and the login state of the user it is shown to: that user's token fetches it and
 * that user's cache folder keeps it; once that state has gone or ended nothing is fetched or cached.
 * Answers the empty text, 0, none or true where the source has nothing. thumbnailKey, filePath,
 * fileType and fileStatus are computed on first use and kept; localFilePath() and downloadUrl()
 * keep their first answer. UI thread only.
 */
class FileThumbnailViewModel
{
public:
    FileThumbnailViewModel(std::shared_ptr<const ThumbnailSource> source, LoginState *login);

    static std::shared_ptr<FileThumbnailViewModel> fromNasFile(NasFile file, LoginState *login);
    // A download row as stored now: its status index says whether the file is complete, its save
    // name where the file lies.
    static std::shared_ptr<FileThumbnailViewModel> fromDownloadRow(DownloadFile row, LoginState *login);
    // An upload row: the NAS folder and name give the path, the local path the copy on the phone.
    static std::shared_ptr<FileThumbnailViewModel> fromUploadRow(UploadModelData row, LoginState *login);

    const ThumbnailSource *source() const { return m_source.get(); }
    // The user the item is shown to; null once that state has gone.
    LoginState *login() const;
    ThumbnailSource::Kind kind() const;
    const NasFile *nasFile() const;

    QString thumbnailKey();
    QString filePath();
    qint64 size() const;
    std::optional<FileType> fileType();
    QString fileStatus();
    bool shouldLoadThumbnailData() const;

    QCoro::Task<QString> localFilePath();
    QCoro::Task<QString> downloadUrl();
    // The local copy's path when one exists on disk, none otherwise.
    QCoro::Task<std::optional<QString>> localFile();

    bool isImageType();
    bool isVideoType();
    bool isPdfType();
    bool isMp3Type();
    QString assetImage();
    bool useCoverURL() const;

    QString toString() const;

private:
    std::shared_ptr<const ThumbnailSource> m_source;
    QPointer<LoginState> m_login;
    std::optional<QString> m_thumbnailKey;
    std::optional<QString> m_status;
    std::optional<QString> m_path;
    std::optional<QString> m_localPath;
    std::optional<QString> m_downloadUrl;
    std::optional<FileType> m_type;
};
