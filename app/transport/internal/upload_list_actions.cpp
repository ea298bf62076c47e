/*
 * Carries out the upload tab's commands in one of two ways: directly over a list model and the
 * uploader, or by forwarding to a session's upload manager. The uploader and the manager are held
 * through QPointer, so a command arriving after their end does nothing. The direct variant holds
 * its list model by plain pointer, so that model must outlive it.
 */
#include "transport/internal/upload_list_actions.h"

#include <session/session.h>
#include <upload/upload_data_source.h>
#include <upload/upload_manager.h>
#include <upload/uploader_impl.h>

EngineUploadActions::EngineUploadActions(UploadDataSource *source, UploaderImpl &uploader)
    : m_source(source), m_uploader(&uploader)
{
}

void EngineUploadActions::startAllUploading()
{
    if (!m_uploader)
        return;
    // Ids are gathered first and used after the walk, so no upload call runs while the source is
    // still going through its rows.
    QStringList rows;
    m_source->forEachUploading([&](const UploadDataSource::UploadingRow &row) {
        // A paused row is started here; one already uploading or waiting is left as it is.
        if (row.status != UploadStatus::uploading && row.status != UploadStatus::waiting)
            rows << m_source->taskIdOf(row.row->id);
    });
    for (const QString &taskId : std::as_const(rows)) m_uploader->upload(m_source, taskId, true);
}

void EngineUploadActions::stopAllUploading()
{
    if (!m_uploader)
        return;
    QStringList rows;
    m_source->forEachUploading([&](const UploadDataSource::UploadingRow &row) {
        // The exact opposite of the test in startAllUploading: for a given status, a row is taken
        // by one of the two commands and never by both.
        if (row.status == UploadStatus::uploading || row.status == UploadStatus::waiting)
            rows << m_source->taskIdOf(row.row->id);
    });
    for (const QString &taskId : std::as_const(rows)) m_uploader->stopUploadTask(taskId, UploadStatus::pause);
}

void EngineUploadActions::retryAllFailedUpload()
{
    if (!m_uploader)
        return;
    // The loop runs over its own copy of the list, so a retry that changes the source's list
    // cannot disturb the iteration.
    const QList<UploadItemVModel *> items = m_source->uploadFailedList();
    for (UploadItemVModel *item : items) m_uploader->upload(item, true);
}

QCoro::Task<> EngineUploadActions::deleteAllSelectedData()
{
    co_await m_source->deleteAllSelectedData();
}

void EngineUploadActions::startUpload(UploadItemVModel *item)
{
    if (m_uploader)
        m_uploader->upload(item, false);
}

void EngineUploadActions::stopUpload(UploadItemVModel *item)
{
    if (m_uploader)
        m_uploader->stopUploadTask(item->taskUUID(), UploadStatus::pause);
}

std::shared_ptr<UploadListActions> UploadListActions::forSession(Session *session)
{
    // Installed actions win even when a session is given, and callers then share one object.
    // Otherwise each call builds a new one for the session's manager.
    if (slot())
        return slot();
    if (!session)
        return nullptr;
    return std::make_shared<ManagerUploadActions>(session->uploads());
}

ManagerUploadActions::ManagerUploadActions(UploadManager &manager) : m_manager(&manager) {}

UploadDataSource *ManagerUploadActions::dataSource()
{
    // Null once the manager is gone, so callers must check the result before using it.
    return m_manager ? &m_manager->uploadDataSource() : nullptr;
}

void ManagerUploadActions::startAllUploading()
{
    if (m_manager)
        m_work.start(m_manager->startAllUploading());
}

void ManagerUploadActions::stopAllUploading()
{
    if (m_manager)
        m_manager->stopAllUploading();
}

void ManagerUploadActions::retryAllFailedUpload()
{
    if (m_manager)
        m_work.start(m_manager->retryAllFailedUpload());
}

QCoro::Task<> ManagerUploadActions::deleteAllSelectedData()
{
    // Finishes at once without a manager, so a caller awaiting the delete carries on normally.
    if (!m_manager)
        co_return;
    co_await m_manager->deleteAllSelectedData();
}

void ManagerUploadActions::startUpload(UploadItemVModel *item)
{
    if (m_manager)
        m_work.start(m_manager->startUpload(item));
}

void ManagerUploadActions::stopUpload(UploadItemVModel *item)
{
    if (m_manager)
        m_manager->stopUpload(item);
}
