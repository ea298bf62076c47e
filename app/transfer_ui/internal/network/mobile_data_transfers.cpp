/*
 * Adapts one session's upload and download managers to the questions and commands of the
 * mobile-data policy. The managers are held weakly, so each call first checks that its manager
 * still exists and otherwise answers false or does nothing. current() chooses between an installed
 * adapter and the session's own.
 */
#include "transfer_ui/internal/network/mobile_data_transfers.h"

#include <download/download_manager.h>
#include <session/session_local.h>
#include <upload/upload_manager.h>

#include <QPointer>

namespace {
// One session's managers; a manager already closed has nothing concerned and nothing is touched.
class ManagerTransfers : public MobileDataTransfers
{
public:
    // Takes addresses only and owns neither manager; QPointer turns null when a manager is
    // destroyed.
    explicit ManagerTransfers(Session &session) : m_uploads(&session.uploads()), m_downloads(&session.downloads()) {}

    bool has1GSizeUploadingTasks() override { return m_uploads && m_uploads->has1GSizeUploadingTasks(); }
    std::pair<bool, bool> hasUploadInterruptTasks() override
    {
        if (!m_uploads)
            return {false, false};
        const auto answer = m_uploads->hasInterruptTasks();
        return {answer[0], answer[1]};
    }
    void pauseUploadingTasksForLimitedNetwork() override
    {
        if (m_uploads)
            m_uploads->pauseUploadingTasksForLimitedNetwork();
    }
    void resumeUploadingTasksForLimitedNetwork() override
    {
        if (m_uploads)
            m_uploads->resumeUploadingTasksForLimitedNetwork();
    }
    void resumeAllUploadInterruptTasks() override
    {
        if (m_uploads)
            m_uploads->resumeAllInterruptTasks();
    }
    bool hasLargeDownloadTasks(bool album) override
    {
        // The flag selects which download list is asked: true for album saves, false for storage
        // downloads.
        return m_downloads && m_downloads->hasLargeFileTasks(album ? DownloadType::album : DownloadType::storage);
    }
    std::pair<bool, bool> hasInterruptDownloadTasks(bool album) override
    {
        if (!m_downloads)
            return {false, false};
        const QList<bool> answer =
            album ? m_downloads->hasInterruptDownloadToAlbumTask() : m_downloads->hasInterruptDownloadToStorageTask();
        // value() gives false for an index past the end, so an empty or one-entry list reads as
        // not interrupted where an entry is lacking.
        return {answer.value(0), answer.value(1)};
    }
    void interruptLargeFileTasks() override
    {
        if (m_downloads)
            m_downloads->interruptLargeFileTasks();
    }
    void resumeAllDownloadInterruptTasks() override
    {
        if (m_downloads)
            m_downloads->resumeAllInterruptTasks();
    }

private:
    QPointer<UploadManager> m_uploads;
    QPointer<DownloadManager> m_downloads;
};
}  // namespace

MobileDataTransfers *MobileDataTransfers::current()
{
    // An installed adapter wins even while a session is signed in. The pointer is borrowed, so
    // fetch it again after a wait instead of keeping it.
    if (slot())
        return slot().get();
    return SessionLocal<ManagerTransfers>::current();
}
