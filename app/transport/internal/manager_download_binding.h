/*
 * Puts a download manager behind the download list interface: rows are read from the data source
 * of one download type, and bulk actions go to the manager.
 */
#pragma once

#include <http/request_scope.h>

#include "transport/internal/download_list_binding.h"

#include <download/download_type.h>

#include <QHash>
#include <QPointer>
#include <QSet>

class DownloadDataSource;
class DownloadFileViewModel;

class DownloadManager;

// A download tab over the download manager's data source of its type.
class ManagerDownloadBinding : public DownloadListBinding
{
    Q_OBJECT
public:
    // The list of the given session's download manager; the actions end with the manager.
    ManagerDownloadBinding(DownloadManager &manager, DownloadType type, QObject *parent = nullptr);

    int rowCount(int section) const override;
    // Reading a row also starts watching its view model, so this const call fills m_watched.
    QObject *item(int section, int row) const override;
    TransferRowData header(int section) const override;
    bool hasFooter(int section) const override;
    // The item must not be null; its look follows its current status, not the section passed in.
    TransferRowData rowData(QObject *item, int section, bool selectMode) const override;
    bool windowed(int section) const override;
    int indexOf(int section, QObject *item) const override;

    bool hasData() const override;
    bool isLoading() const override;
    bool hasDownloadingStatusFile() const override;
    void initialize() override;
    void setAllDataSelected(bool selected) override;
    void setSelectCallback(SelectCallback callback) override;
    QString displayName(QObject *item) const override;
    bool isSelected(QObject *item) const override;
    void setSelected(QObject *item, bool selected) override;
    bool isInDownload(QObject *item) const override;
    bool isFinished(QObject *item) const override;
    QCoro::Task<QString> getLocalFilePath(QObject *item) override;
    void startAll() override;
    void stopAll() override;
    void retryAll() override;
    QCoro::Task<> deleteAllSelected() override;
    void startDownload(QObject *item) override;
    void stopDownload(QObject *item) override;

private:
    // byPlace: first listed in a windowed section.
    void watch(DownloadFileViewModel *vm, bool byPlace) const;

    // Neither the manager nor the source is owned here, and either may go first, so each use
    // checks the pointer.
    QPointer<DownloadManager> m_manager;
    DownloadType m_type;
    QPointer<DownloadDataSource> m_source;
    // View models already connected, each at most once. Mutable because const reads add to it; an
    // entry leaves when its object is destroyed.
    mutable QSet<QObject *> m_watched;
    // Asset name by item, filled the first time its row data is built and dropped with the item.
    mutable QHash<QObject *, QString> m_icons;
    // Holds the tasks of initialize and retryAll, which no caller awaits.
    RequestScope m_work;
};
