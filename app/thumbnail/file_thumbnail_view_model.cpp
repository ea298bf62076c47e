/*
 * Gives the thumbnail code one view of a file, whether it comes from a NAS file, a download row or
 * an upload row. A factory moves the row into a source object, and the view model forwards
 * questions to that source. It keeps the answers for key, path, type, status, local path and URL,
 * so a source is normally asked once for each; size and the load decision are asked every time.
 * The source holds its own row, so a later change to the caller's row is not seen here.
 */
#include "thumbnail/file_thumbnail_view_model.h"

#include <login/repository/login_state.h>
#include <http/file/file_property.h>

#include <download/download_file_view_model.h>
#include <download/downloader/download_path_util.h>
#include <upload/upload_item_vmodel.h>

#include <kit/path_join.h>

#include <QFileInfo>

// The answer for sources with no local copy, such as a NAS file; localFile() reads the empty
// string as none.
QCoro::Task<QString> ThumbnailSource::localFilePath() const
{
    co_return QString();
}

QCoro::Task<QString> ThumbnailSource::downloadUrl(QPointer<LoginState>) const
{
    co_return QString();
}

namespace {

class NasFileSource final : public ThumbnailSource
{
public:
    explicit NasFileSource(NasFile file) : m_file(std::move(file)) {}

    Kind kind() const override { return Kind::nasFile; }
    std::optional<QString> thumbnailKey() const override
    {
        return FileProperty::getFileThumbnailKey(m_file.intactPath(), m_file.size.value_or(0));
    }
    std::optional<QString> filePath() const override { return m_file.intactPath(); }
    qint64 size() const override { return m_file.size.value_or(0); }
    std::optional<FileType> fileType() const override { return m_file.fileType(); }
    QString fileStatus() const override { return QStringLiteral("NasFileStatus.normal"); }
    // The login comes as a QPointer, which turns null if the object is destroyed while this waits.
    QCoro::Task<QString> downloadUrl(QPointer<LoginState> login) const override
    {
        const NasFile file = m_file;  // the source may go while the token is asked for
        const QString path = file.intactPath().value_or(QString());
        const QString name = file.name.value_or(QString());
        const std::optional<FileType> type = file.fileType();
        co_return co_await FileProperty::getFileHttpDownloadURL(path, name, type, login);
    }
    // Points into this source, so it is valid only as long as the source lives.
    const NasFile *nasFile() const override { return &m_file; }
    QString toString() const override { return m_file.toString(); }

private:
    NasFile m_file;
};

// Where a path's last segment has a ".", the text after the last one; "" otherwise.
QString pathExtension(const QString &path)
{
    // Cutting to the last segment first keeps a folder's dot out: "/a.b/readme" gives "",
    // "/a.b/x.tar.gz" gives "gz". With no slash, lastIndexOf gives -1 and the whole path is kept.
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

class DownloadRowSource final : public ThumbnailSource
{
public:
    // The status and type are worked out once, from the row already moved into m_row. Members are
    // initialised in declaration order, so m_row must stay declared before them.
    explicit DownloadRowSource(DownloadFile row)
        : m_row(std::move(row))
        , m_status(DownloadFileViewModel::fileStatusForIndex(m_row.statusIndex))
        , m_type(FileTypes::getFileType(pathExtension(m_row.remoteFilePath)))
    {
    }

    Kind kind() const override { return Kind::downloadRow; }
    std::optional<QString> thumbnailKey() const override
    {
        return FileProperty::getFileThumbnailKey(m_row.remoteFilePath, m_row.fileSize);
    }
    std::optional<QString> filePath() const override { return m_row.remoteFilePath; }
    qint64 size() const override { return m_row.fileSize; }
    std::optional<FileType> fileType() const override { return m_type; }
    QString fileStatus() const override { return QStringLiteral("DownloadFileStatus.") + statusName(); }
    bool shouldLoadThumbnailData() const override { return m_status == DownloadFileStatus::downloadSuccess; }
    QCoro::Task<QString> localFilePath() const override
    {
        // A row without a save name has no file yet (the folder alone is no copy).
        const QString name = m_row.localFileSaveName;
        if (name.isEmpty())
            co_return QString();
        co_return co_await DownloadPathUtil::getDownloadFilePath(name);
    }
    QString toString() const override
    {
        return QStringLiteral("DownloadRow(") + m_row.remoteFilePath + QStringLiteral(", ") + statusName() +
               QLatin1Char(')');
    }

private:
    QString statusName() const
    {
        switch (m_status) {
            case DownloadFileStatus::downloading:
                return QStringLiteral("downloading");
            case DownloadFileStatus::downloadFailed:
                return QStringLiteral("downloadFailed");
            case DownloadFileStatus::downloadSuccess:
                return QStringLiteral("downloadSuccess");
        }
        // Reached only by a value outside the cases above; leaving out a default lets the compiler
        // warn when a status is added.
        return QString();
    }

    DownloadFile m_row;
    DownloadFileStatus m_status;
    FileType m_type;
};

class UploadRowSource final : public ThumbnailSource
{
public:
    explicit UploadRowSource(UploadModelData row) : m_row(std::move(row)) {}

    Kind kind() const override { return Kind::uploadRow; }
    std::optional<QString> thumbnailKey() const override
    {
        return FileProperty::getFileThumbnailKey(remotePath(), m_row.fileSize);
    }
    std::optional<QString> filePath() const override { return remotePath(); }
    qint64 size() const override { return m_row.fileSize; }
    // The type comes from the row's own field, not from the path's extension as for a download
    // row.
    std::optional<FileType> fileType() const override { return FileTypes::getFileType(m_row.fileType); }
    QString fileStatus() const override { return QStringLiteral("UploadFileStatus.normal"); }
    QCoro::Task<QString> localFilePath() const override
    {
        // The stored path, or the copy kept in the upload cache folder.
        const QString stored = m_row.localPath;
        // Stays empty when the row has no stored path, which tells the caller there is no local
        // file.
        QString real;
        if (!stored.isEmpty())
            real = UploadItemVModel::getRealUploadFilePath(stored);
        co_return real;
    }
    QString toString() const override { return QStringLiteral("UploadRow(") + remotePath() + QLatin1Char(')'); }

private:
    // Rows hold the remote folder and the file name apart; the key, the path and toString all join
    // them here so they agree.
    QString remotePath() const { return kit::joinPath(m_row.remotePath, m_row.fileName); }

    UploadModelData m_row;
};

}  // namespace

FileThumbnailViewModel::FileThumbnailViewModel(std::shared_ptr<const ThumbnailSource> source, LoginState *login)
    : m_source(std::move(source)), m_login(login)
{
}

std::shared_ptr<FileThumbnailViewModel> FileThumbnailViewModel::fromNasFile(NasFile file, LoginState *login)
{
    return std::make_shared<FileThumbnailViewModel>(std::make_shared<NasFileSource>(std::move(file)), login);
}

// The status is fixed here: a row that finishes downloading later needs a new view model to report
// downloadSuccess.
std::shared_ptr<FileThumbnailViewModel> FileThumbnailViewModel::fromDownloadRow(DownloadFile row, LoginState *login)
{
    return std::make_shared<FileThumbnailViewModel>(std::make_shared<DownloadRowSource>(std::move(row)), login);
}

std::shared_ptr<FileThumbnailViewModel> FileThumbnailViewModel::fromUploadRow(UploadModelData row, LoginState *login)
{
    return std::make_shared<FileThumbnailViewModel>(std::make_shared<UploadRowSource>(std::move(row)), login);
}

LoginState *FileThumbnailViewModel::login() const
{
    return m_login.data();
}

ThumbnailSource::Kind FileThumbnailViewModel::kind() const
{
    // Without a source this says nasFile although nasFile() returns null, so test the pointer
    // before using it.
    return m_source ? m_source->kind() : ThumbnailSource::Kind::nasFile;
}

const NasFile *FileThumbnailViewModel::nasFile() const
{
    return m_source ? m_source->nasFile() : nullptr;
}

// An answer of nullopt is not kept: the source is asked again at the next call. An empty string
// counts as an answer and stays. filePath, fileType and fileStatus follow the same pattern.
QString FileThumbnailViewModel::thumbnailKey()
{
    if (!m_thumbnailKey && m_source)
        m_thumbnailKey = m_source->thumbnailKey();
    return m_thumbnailKey.value_or(QString());
}

QString FileThumbnailViewModel::filePath()
{
    if (!m_path && m_source)
        m_path = m_source->filePath();
    return m_path.value_or(QString());
}

qint64 FileThumbnailViewModel::size() const
{
    return m_source ? m_source->size() : 0;
}

std::optional<FileType> FileThumbnailViewModel::fileType()
{
    if (!m_type && m_source)
        m_type = m_source->fileType();
    return m_type;
}

QString FileThumbnailViewModel::fileStatus()
{
    if (!m_status && m_source)
        m_status = m_source->fileStatus();
    return m_status.value_or(QString());
}

bool FileThumbnailViewModel::shouldLoadThumbnailData() const
{
    return m_source ? m_source->shouldLoadThumbnailData() : true;
}

// The answer is kept even when empty, so later calls do not ask the source again. The member is
// set after the wait: calls that overlap may each ask the source, and the caller must keep the
// view model alive until the task ends.
QCoro::Task<QString> FileThumbnailViewModel::localFilePath()
{
    if (!m_localPath) {
        QString answer;
        if (m_source)
            answer = co_await m_source->localFilePath();
        m_localPath = answer;
    }
    co_return QString(*m_localPath);  // a copy, see app/DEVELOPING.md
}

QCoro::Task<QString> FileThumbnailViewModel::downloadUrl()
{
    if (!m_downloadUrl) {
        QString answer;
        if (m_source)
            answer = co_await m_source->downloadUrl(m_login);
        m_downloadUrl = answer;
    }
    co_return QString(*m_downloadUrl);
}

QCoro::Task<std::optional<QString>> FileThumbnailViewModel::localFile()
{
    const QString path = co_await localFilePath();
    // The path is remembered but the disk is checked at each call, so a file that has appeared or
    // gone since then is noticed. A folder does not count.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        co_return std::nullopt;
    co_return path;
}

bool FileThumbnailViewModel::isImageType()
{
    const auto t = fileType();
    return t && t->type == MediaType::image;
}

bool FileThumbnailViewModel::isVideoType()
{
    const auto t = fileType();
    return t && t->type == MediaType::video;
}

bool FileThumbnailViewModel::isPdfType()
{
    const auto t = fileType();
    return t && t->type == MediaType::pdf;
}

bool FileThumbnailViewModel::isMp3Type()
{
    const auto t = fileType();
    if (!t || t->type != MediaType::audio)
        return false;
    // The audio type covers more than mp3, so the extension decides, and exactly: "/m/song.mp3"
    // passes, "/m/song.MP3" and "/m.mp3/song" do not.
    const QString path = filePath();
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && last.mid(dot + 1) == QLatin1String("mp3");
}

QString FileThumbnailViewModel::assetImage()
{
    // With no known type, the type for an empty extension stands in, so an image is still looked
    // up.
    return FileTypes::getAssetImage(fileType().value_or(FileTypes::getFileType(QString())));
}

bool FileThumbnailViewModel::useCoverURL() const
{
    return m_source && m_source->isCoverItem();
}

QString FileThumbnailViewModel::toString() const
{
    return m_source ? m_source->toString() : QStringLiteral("FileThumbnailViewModel(empty)");
}
