#pragma once

#include "download/internal/downloader/download_task.h"
#include <core/file_types/file_types.h>
#include <transfer_base/db/download_file.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The list a download belongs to; the position is what "status_index" stores.
enum class DownloadFileStatus { downloading = 0, downloadFailed = 1, downloadSuccess = 2 };

/**
 * One download as its row shows it and as the engine drives it: built from a "download_files" row,
 * it takes every engine report through downloadCallback, turns numbers into the row's texts, and
 * keeps the tick of the selection mode. After each report it calls the update callback (its data
 * source stores the row and moves it between lists); it emits changed() only for reports that keep
 * it in its list. UI thread only.
 */
class DownloadFileViewModel : public QObject
{
    Q_OBJECT
public:
    using UpdateCallback = std::function<void(DownloadFileViewModel *fileViewModel, DownloadFileStatus oldStatus)>;
    using SelectCallback = std::function<void(DownloadFileViewModel *fileViewModel)>;
    using ErrorCallback = std::function<void(DownloadFileViewModel *fileViewModel, DownloadError error)>;

    DownloadFileViewModel(DownloadFile row, SelectCallback fileSelectCallback, UpdateCallback fileUpdateCallback,
                          QObject *parent = nullptr);

    const DownloadFile &downloadFile() const { return m_row; }
    QString fileName() const { return m_fileName; }
    std::optional<QString> localFileName() const { return m_localFileName; }
    qint64 downloadSize() const { return m_downloadSize; }
    qint64 downloadSpeed() const { return m_downloadSpeed; }
    double progress() const { return m_progress; }
    bool saveToAlbum() const { return m_saveToAlbum; }
    QDateTime createTime() const { return QDateTime::fromMSecsSinceEpoch(m_createdMs); }
    std::optional<QDateTime> finishTime() const
    {
        return m_finishTime ? std::optional<QDateTime>(m_finishTime->toDateTime()) : std::nullopt;
    }
    QDateTime statusUpdateTime() const { return m_statusUpdateTime.toDateTime(); }
    DownloadStatus downloadStatus() const { return m_downloadStatus; }
    DownloadFileStatus fileStatus() const { return m_fileStatus; }
    std::optional<FileType> fileType() const { return m_fileType; }
    std::optional<DownloadError> error() const { return m_error; }
    bool uploadAi() const { return m_uploadAi; }
    bool isSelected() const { return m_isSelected; }
    bool isInDownload() const;
    // The display name was too long for a local name and is saved cut short.
    bool localNameShortened() const;

    void setErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }
    void setError(std::optional<DownloadError> error) { m_error = error; }
    void setUploadAi() { m_uploadAi = true; }
    // Stores the tick and notifies; with `report`, also tells the data source.
    void setSelected(bool selected, bool report);

    // The engine's report entry.
    void downloadCallback(const DownloadReport &report);
    // A callable for the engine that drops reports once this view model is gone.
    DownloadCallback boundDownloadCallback();

    // The full local path of the file; cached until the next report.
    QCoro::Task<QString> getLocalFilePath();

    bool showSpeedDesc() const;
    QString downloadProgressDesc();
    QString fileSizeDesc();
    QString speedDesc() const;
    QString createTimeFormatString();
    QString finishTimeFormatString();

    static DownloadFileStatus fileStatusForIndex(qint64 statusIndex);

signals:
    void changed();

private:
    const DownloadFile m_row;
    QString m_fileName;
    std::optional<QString> m_localFileName;
    qint64 m_downloadSize = 0;
    qint64 m_downloadSpeed = 0;
    double m_progress = 0.0;
    bool m_saveToAlbum = false;
    // The instant it was made; the local time is found when asked (a zone lookup per row adds up
    // when a list makes a window of them).
    qint64 m_createdMs = 0;
    // As the row holds them: local times are made when asked.
    std::optional<StoredTime> m_finishTime;
    StoredTime m_statusUpdateTime;
    DownloadStatus m_downloadStatus = DownloadStatus::ready;
    DownloadFileStatus m_fileStatus = DownloadFileStatus::downloading;
    std::optional<FileType> m_fileType;
    UpdateCallback m_fileUpdateCallback;
    SelectCallback m_fileSelectCallback;
    ErrorCallback m_errorCallback;
    // The first error since the manager last cleared it.
    std::optional<DownloadError> m_error;
    bool m_uploadAi = false;
    bool m_isSelected = false;
    // Cleared by every report, so a file that just took its final name is found under it.
    std::optional<QString> m_localFilePath;
    // Computed once, never cleared.
    std::optional<QString> m_fileSizeDesc;
    std::optional<QString> m_createTimeDesc;
    std::optional<QString> m_finishTimeDesc;
};
