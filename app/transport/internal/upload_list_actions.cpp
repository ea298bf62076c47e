#include "transport/internal/upload_list_actions.h"

#include <upload/upload_data_source.h>
#include <upload/upload_manager.h>
#include <upload/uploader_impl.h>

void EngineUploadActions::startAllUploading()
{
    const QList<UploadItemVModel *> items = m_source->uploadingList();
    for (UploadItemVModel *item : items) {
        if (item->status() != UploadStatus::uploading && item->status() != UploadStatus::waiting)
            UploaderImpl::shared().upload(item, true);
    }
}

void EngineUploadActions::stopAllUploading()
{
    const QList<UploadItemVModel *> items = m_source->uploadingList();
    for (UploadItemVModel *item : items) {
        if (item->status() == UploadStatus::uploading || item->status() == UploadStatus::waiting)
            UploaderImpl::shared().stopUploadTask(item->taskUUID(), UploadStatus::pause);
    }
}

void EngineUploadActions::retryAllFailedUpload()
{
    const QList<UploadItemVModel *> items = m_source->uploadFailedList();
    for (UploadItemVModel *item : items) UploaderImpl::shared().upload(item, true);
}

QCoro::Task<> EngineUploadActions::deleteAllSelectedData()
{
    co_await m_source->deleteAllSelectedData();
}

void EngineUploadActions::startUpload(UploadItemVModel *item)
{
    UploaderImpl::shared().upload(item, false);
}

void EngineUploadActions::stopUpload(UploadItemVModel *item)
{
    UploaderImpl::shared().stopUploadTask(item->taskUUID(), UploadStatus::pause);
}

UploadListActions *UploadListActions::current()
{
    if (slot())
        return slot().get();
    static ManagerUploadActions s_manager;
    return &s_manager;
}

UploadDataSource *ManagerUploadActions::dataSource()
{
    return &UploadManager::getInstance().uploadDataSource();
}

void ManagerUploadActions::startAllUploading()
{
    m_work.start(UploadManager::getInstance().startAllUploading());
}

void ManagerUploadActions::stopAllUploading()
{
    UploadManager::getInstance().stopAllUploading();
}

void ManagerUploadActions::retryAllFailedUpload()
{
    m_work.start(UploadManager::getInstance().retryAllFailedUpload());
}

QCoro::Task<> ManagerUploadActions::deleteAllSelectedData()
{
    co_await UploadManager::getInstance().deleteAllSelectedData();
}

void ManagerUploadActions::startUpload(UploadItemVModel *item)
{
    m_work.start(UploadManager::getInstance().startUpload(item));
}

void ManagerUploadActions::stopUpload(UploadItemVModel *item)
{
    UploadManager::getInstance().stopUpload(item);
}
