/*
 * Keeps one download's state in step with the engine and turns it into the texts of its row. Two
 * states run side by side: m_downloadStatus is the engine's, m_fileStatus names the list. The
 * constructor derives the first from the second, while each report sets the second from the first.
 * A report is first written into the fields, and only then are the update callback, changed() and
 * the error callback run, so these see the new state.
 */
#include "download/download_file_view_model.h"

#include "download/downloader/download_path_util.h"
#include "download/internal/downloader/download_name_util.h"
#include <core/utils/common_utils.h>
#include <http/file/file_property.h>

#include <QPointer>

namespace {

// The text after the last dot of the path's last component; empty without one.
QString pathExtension(const QString &path)
{
    // Cutting at the last slash first keeps a dot in a folder name out: "/a.b/readme" gives an
    // empty text, not "b/readme". Without a slash lastIndexOf returns -1, so the whole path is
    // taken. "x.tar.gz" gives "gz".
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot + 1) : QString();
}

// Ready, waiting and stopped all fall to the default, so a stopped download stays in the
// downloading list and can be started again from there.
DownloadFileStatus fileStatusForReport(DownloadStatus status)
{
    switch (status) {
        case DownloadStatus::completed:
            return DownloadFileStatus::downloadSuccess;
        case DownloadStatus::failed:
            return DownloadFileStatus::downloadFailed;
        default:
            return DownloadFileStatus::downloading;
    }
}

}  // namespace

DownloadFileViewModel::DownloadFileViewModel(DownloadFile row, SelectCallback fileSelectCallback,
                                             UpdateCallback fileUpdateCallback, QObject *parent)
    : QObject(parent)
    , m_row(std::move(row))
    , m_fileUpdateCallback(std::move(fileUpdateCallback))
    , m_fileSelectCallback(std::move(fileSelectCallback))
{
    // m_row is const and stays as loaded; values that reports change, such as size and finish
    // time, live in members of their own.
    m_fileName = m_row.localFileDisplayName;
    m_localFileName = m_row.localFileSaveName;
    m_downloadSize = m_row.downloadSize;
    m_saveToAlbum = m_row.saveToAlbum;
    m_finishTime = m_row.finishTime;
    m_statusUpdateTime = m_row.statusUpdateTime;
    m_createdMs = QDateTime::currentMSecsSinceEpoch();
    // A size of 0 would divide by zero, so progress then stays 0.0. The casts avoid integer
    // division: 250 of 1000 bytes gives 0.25, not 0.
    if (m_row.fileSize > 0)
        m_progress = double(m_downloadSize) / double(m_row.fileSize);
    m_fileStatus = fileStatusForIndex(m_row.statusIndex);
    // A download that was running when the app stopped comes back ready, not restarted.
    switch (m_fileStatus) {
        case DownloadFileStatus::downloading:
            m_downloadStatus = DownloadStatus::ready;
            break;
        case DownloadFileStatus::downloadFailed:
            m_downloadStatus = DownloadStatus::failed;
            break;
        case DownloadFileStatus::downloadSuccess:
            m_downloadStatus = DownloadStatus::completed;
            break;
    }
    m_fileType = FileTypes::getFileType(pathExtension(m_row.remoteFilePath));
}

// Accepts any stored number: 0 and below mean downloading, 1 failed, 2 and above success.
DownloadFileStatus DownloadFileViewModel::fileStatusForIndex(qint64 statusIndex)
{
    if (statusIndex <= 0)
        return DownloadFileStatus::downloading;
    if (statusIndex == 1)
        return DownloadFileStatus::downloadFailed;
    return DownloadFileStatus::downloadSuccess;
}

// Narrower than the downloading list: ready and stopped rows are in that list but give false here.
bool DownloadFileViewModel::isInDownload() const
{
    return m_downloadStatus == DownloadStatus::waiting || m_downloadStatus == DownloadStatus::downloading;
}

bool DownloadFileViewModel::localNameShortened() const
{
    return DownloadNameUtil::isShortened(m_fileName, m_row.UUID);
}

void DownloadFileViewModel::setSelected(bool selected, bool report)
{
    m_isSelected = selected;
    emit changed();
    if (report && m_fileSelectCallback)
        m_fileSelectCallback(this);
}

// A report without a status counts as ready. Missing progress or size keeps the last value, but a
// missing speed becomes 0.
void DownloadFileViewModel::downloadCallback(const DownloadReport &report)
{
    const DownloadFileStatus oldStatus = m_fileStatus;
    const DownloadStatus status = report.status.value_or(DownloadStatus::ready);
    m_fileStatus = fileStatusForReport(status);
    m_downloadStatus = status;
    if (report.progress)
        m_progress = *report.progress;
    if (report.downloadSize)
        m_downloadSize = *report.downloadSize;
    m_downloadSpeed = report.downloadSpeed.value_or(0);
    // The first error wins, so the networkChanged mark that DownloadManager sets before stopping a
    // large file survives an error in a later report.
    if (!m_error)
        m_error = report.error;
    if (report.localFileName)
        m_localFileName = report.localFileName;
    m_localFilePath.reset();
    if (status == DownloadStatus::completed)
        m_finishTime = QDateTime::currentDateTime();
    if (m_fileStatus != oldStatus)
        m_statusUpdateTime = QDateTime::currentDateTime();

    // The callbacks may delete this object, so the guard is tested before members are touched
    // again, here and after changed().
    QPointer<DownloadFileViewModel> self(this);
    if (m_fileUpdateCallback)
        m_fileUpdateCallback(this, oldStatus);
    if (!self)
        return;
    // A list change redraws through the data source instead.
    if (m_fileStatus == oldStatus)
        emit changed();
    // Passes on the report's own error, not m_error, so later errors are announced too although
    // only the first is kept.
    if (self && report.error && m_errorCallback)
        m_errorCallback(this, *report.error);
}

DownloadCallback DownloadFileViewModel::boundDownloadCallback()
{
    QPointer<DownloadFileViewModel> self(this);
    return [self](const DownloadReport &report) {
        if (self)
            self->downloadCallback(report);
    };
}

QCoro::Task<QString> DownloadFileViewModel::getLocalFilePath()
{
    if (m_localFilePath && !m_localFilePath->isEmpty())
        co_return QString(*m_localFilePath);  // a copy: the cached path stays
    // The object may be gone when the wait ends. The name is copied beforehand, so the caller
    // still gets a path and only the caching is skipped.
    QPointer<DownloadFileViewModel> self(this);
    const QString name = m_localFileName.value_or(QString());
    const QString path = co_await DownloadPathUtil::getDownloadFilePath(name);
    if (self)
        m_localFilePath = path;
    co_return path;
}

bool DownloadFileViewModel::showSpeedDesc() const
{
    return m_fileStatus == DownloadFileStatus::downloading && m_downloadStatus == DownloadStatus::downloading;
}

QString DownloadFileViewModel::downloadProgressDesc()
{
    if (m_downloadStatus == DownloadStatus::waiting)
        return QStringLiteral("正在等待...");
    return CommonUtils::formatBytes(m_downloadSize) + QLatin1Char('/') + fileSizeDesc();
}

QString DownloadFileViewModel::fileSizeDesc()
{
    // Caching is sound because the size comes from the const row.
    if (!m_fileSizeDesc)
        m_fileSizeDesc = CommonUtils::formatBytes(m_row.fileSize);
    return *m_fileSizeDesc;
}

QString DownloadFileViewModel::speedDesc() const
{
    return CommonUtils::formatBytes(m_downloadSpeed) + QStringLiteral("/S");
}

QString DownloadFileViewModel::createTimeFormatString()
{
    if (!m_createTimeDesc)
        m_createTimeDesc = FileProperty::getFormatTime(createTime());
    return *m_createTimeDesc;
}

QString DownloadFileViewModel::finishTimeFormatString()
{
    if (!m_finishTimeDesc) {
        FileProperty::Time time;
        if (m_finishTime)
            time = m_finishTime->toDateTime();
        m_finishTimeDesc = QStringLiteral("下载时间: ") + FileProperty::getFormatTime(time);
    }
    return *m_finishTimeDesc;
}
