/*
 * Turns the reports of an upload task into the state of one list row and formats that state for
 * display. A report enters through uploadCallback, which updates status, pieces, path, size and
 * error in turn, then emits changed() and calls the list's update hook. The stored row stays as
 * inserted for size and status, whose live values sit in separate members until currentRow merges
 * them for saving. Hooks are shared between rows and immutable, so replacing one means giving the
 * row its own set.
 */
#include "upload/upload_item_vmodel.h"

#include "upload/upload_piece_entity.h"

#include <core/logger/log.h>

#include <kit/path_join.h>
#include <platform/app_paths.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>

namespace {
const QString kUploadItemVmodelTag = QStringLiteral("upload");

// Whatever is neither finished nor failed falls into the uploading group, so an idle row is listed
// there too.
UploadFileStatus groupOf(UploadStatus status)
{
    if (status == UploadStatus::finish)
        return UploadFileStatus::uploadSuccess;
    if (status == UploadStatus::fail || status == UploadStatus::fail_network)
        return UploadFileStatus::uploadFailed;
    return UploadFileStatus::uploading;
}
}  // namespace

// With neither callback given, the hooks stay null, which the callers test before each call.
UploadItemVModel::UploadItemVModel(UploadModelData row, QString owner, SelectCallback selectCallback,
                                   UpdateCallback updateCallback, QObject *parent)
    : UploadItemVModel(std::move(row), std::move(owner),
                       selectCallback || updateCallback
                           ? std::make_shared<const Hooks>(Hooks{std::move(selectCallback), std::move(updateCallback)})
                           : nullptr,
                       parent)
{
}

// The task id and total size are read from m_row because the parameter has been moved from by
// then; this relies on m_row being declared before them.
UploadItemVModel::UploadItemVModel(UploadModelData row, QString owner, std::shared_ptr<const Hooks> hooks,
                                   QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_row(std::move(row))
    , m_taskUUID(taskId(m_row.id, owner))
    , m_totalSize(m_row.fileSize)
    ,
    // A number no status has counts as idle, in the uploading list.
    m_status(uploadStatusAt(m_row.status).value_or(UploadStatus::idle))
    , m_fileStatus(fileStatusFor(m_row.status))
{
    // A '1' in the map marks a finished piece, so progress is restored just for rows that have
    // one.
    if (m_row.pieces.contains(QLatin1Char('1')))
        m_uploadSize = std::make_unique<UploadTaskSize>(m_row.pieces);
}

UploadItemVModel::~UploadItemVModel() = default;

void UploadItemVModel::setUpdateCallback(UpdateCallback callback)
{
    // Copied before the change, since other rows may hold the same set and must keep their own
    // update callback.
    Hooks hooks = m_hooks ? *m_hooks : Hooks{};
    hooks.update = std::move(callback);
    m_hooks = std::make_shared<const Hooks>(std::move(hooks));
}

QString UploadItemVModel::remoteFilePath() const
{
    // Made when asked: a queued row is held for every file of a pick, a path each would add up.
    return kit::joinPath(m_row.remotePath, m_row.fileName);
}

QString UploadItemVModel::taskId(qint64 id, const QString &owner)
{
    // Every row of a list has the same owner: its digest is worked out once, not per row.
    thread_local QString lastOwner;
    thread_local QString lastPrefix;
    // The empty-prefix test covers a thread's first call with an empty owner, which would
    // otherwise match the initial lastOwner and yield an id without a prefix.
    if (lastPrefix.isEmpty() || owner != lastOwner) {
        const QByteArray md5 = QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Md5).toHex();
        lastOwner = owner;
        lastPrefix = QStringLiteral("upload_") + QString::fromLatin1(md5) + QLatin1Char('_');
    }
    return lastPrefix + QString::number(id);
}

void UploadItemVModel::setSelected(bool selected, bool report)
{
    m_selected = selected;
    emit changed();
    // Held for the call: a hook may replace the row's hooks.
    const std::shared_ptr<const Hooks> hooks = m_hooks;
    if (report && hooks && hooks->select)
        hooks->select(this);
}

QString UploadItemVModel::getRealFilePath()
{
    if (!m_realPath.isEmpty())
        return m_realPath;
    if (m_row.localPath.isEmpty())
        return {};
    m_realPath = getRealUploadFilePath(m_row.localPath);
    return m_realPath;
}

QString UploadItemVModel::getRealUploadFilePath(const QString &path)
{
    // A path that names no regular file is taken as relative to the cache folder: "a/b.jpg"
    // becomes "/.cache/a/b.jpg" under the documents directory.
    if (QFileInfo(path).isFile())
        return path;
    return platform::AppPaths::documentsDir() + QStringLiteral("/.cache/") + path;
}

void UploadItemVModel::uploadCallback(const UploadReport &report)
{
    // Taken before the status changes, so the update hook can tell which section the row is
    // leaving.
    const UploadFileStatus oldStatus = m_fileStatus;
    if (report.status) {
        m_fileStatus = groupOf(*report.status);
        m_status = *report.status;
        Log::shared().info(kUploadItemVmodelTag,
                           QStringLiteral("update %1 status: %2").arg(m_row.localPath, toString(m_status)));
    }
    bool ignore = false;
    if (report.pieceIndex && report.pieceSize) {
        if (!m_uploadSize)
            m_uploadSize = std::make_unique<UploadTaskSize>(m_row.pieces);
        m_uploadSize->updatePieceSize(*report.pieceIndex, *report.pieceSize);
        if (report.pieceFinished) {
            // An index outside the piece map leaves the map unchanged.
            if (*report.pieceIndex >= 0 && *report.pieceIndex < m_row.pieces.size())
                m_row.pieces[*report.pieceIndex] = QLatin1Char('1');
        } else {
            ignore = true;
        }
    }
    if (report.filePath) {
        m_realPath.clear();
        m_row.localPath = *report.filePath;
    }
    // A new size invalidates the old piece division, so the map is rebuilt and the progress
    // dropped. This follows the piece step, so a report carrying both ends with the fresh map.
    if (report.fileSize) {
        m_totalSize = *report.fileSize;
        m_row.pieces = UploadPieceEntity::fileSizeToPieces(m_totalSize);
        m_uploadSize.reset();
    }
    // The first error is kept until clearError, while the handler below still receives each one.
    if (!m_error)
        m_error = report.error;
    if (report.error && m_errorHandler)
        m_errorHandler(this, *report.error);
    // Stamped on the move into the finished group, so a repeated finish report keeps the first
    // time. The value is in microseconds.
    if (m_fileStatus != oldStatus && m_fileStatus == UploadFileStatus::uploadSuccess)
        m_row.finishTime = QDateTime::currentMSecsSinceEpoch() * 1000;
    emit changed();
    const std::shared_ptr<const Hooks> hooks = m_hooks;
    if (hooks && hooks->update)
        hooks->update(this, oldStatus, ignore);
}

double UploadItemVModel::uploadProgressRatio() const
{
    // Avoids dividing by zero for an empty file or one of unknown size.
    if (m_totalSize == 0)
        return 0.0;
    return qBound(0.0, double(uploadedSize()) / double(m_totalSize), 1.0);
}

QString UploadItemVModel::uploadProgressDec() const
{
    // Megabytes are decimal: 1,500,000 of 12,340,000 bytes gives "1.5/12.3M".
    return QStringLiteral("%1/%2M")
        .arg(double(uploadedSize()) / 1000 / 1000, 0, 'f', 1)
        .arg(double(m_totalSize) / 1000 / 1000, 0, 'f', 1);
}

QString UploadItemVModel::speedDesc() const
{
    const double s = uploadSpeed();
    // Both limits are exclusive: 1500 gives "1.5K/S", but exactly 1000 gives "1000.0B/S".
    if (s > 1000000)
        return QString::number(s / 1000000, 'f', 1) + QStringLiteral("M/S");
    if (s > 1000)
        return QString::number(s / 1000, 'f', 1) + QStringLiteral("K/S");
    return QString::number(s, 'f', 1) + QStringLiteral("B/S");
}

bool UploadItemVModel::showSpeedDesc() const
{
    return m_fileStatus == UploadFileStatus::uploading && m_status == UploadStatus::uploading;
}

QString UploadItemVModel::finishTimeFormatString() const
{
    // Divided by 1000 because the finish time is stored in microseconds and Qt expects
    // milliseconds.
    return QStringLiteral("上传时间:") +
           QDateTime::fromMSecsSinceEpoch(m_row.finishTime / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

UploadModelData UploadItemVModel::currentRow() const
{
    UploadModelData row = m_row;
    row.fileSize = m_totalSize;
    row.status = int(m_status);
    return row;
}
