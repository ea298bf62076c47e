/*
 * Passes start, stop, retry and delete requests for uploads on to the shared UploaderImpl or to
 * m_source. Starting all skips items already uploading or waiting, stopping all touches just
 * those, and a stop asks for the pause status.
 */
#include "module/transport/upload_list_actions.h"

#include <module/upload/upload_data_source.h>
#include <module/upload/uploader_impl.h>

void EngineUploadActions::startAllUploading()
{
    // The loop walks its own copy of the list, so a change to the source's list during the loop
    // does not disturb it.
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
    // A single start passes false where the bulk start and the retry pass true.
    UploaderImpl::shared().upload(item, false);
}

void EngineUploadActions::stopUpload(UploadItemVModel *item)
{
    UploaderImpl::shared().stopUploadTask(item->taskUUID(), UploadStatus::pause);
}
