#include "transfer_ui/internal/network/mobile_data_transfers.h"

#include <download/download_manager.h>
#include <upload/upload_manager.h>

namespace {
// The managers as they are now; neither is created here.
class ManagerTransfers : public MobileDataTransfers
{
public:
    bool has1GSizeUploadingTasks() override
    {
        return UploadManager::exists() && UploadManager::getInstance().has1GSizeUploadingTasks();
    }
    std::pair<bool, bool> hasUploadInterruptTasks() override
    {
        if (!UploadManager::exists())
            return {false, false};
        const auto answer = UploadManager::getInstance().hasInterruptTasks();
        return {answer[0], answer[1]};
    }
    void pauseUploadingTasksForLimitedNetwork() override
    {
        if (UploadManager::exists())
            UploadManager::getInstance().pauseUploadingTasksForLimitedNetwork();
    }
    void resumeUploadingTasksForLimitedNetwork() override
    {
        if (UploadManager::exists())
            UploadManager::getInstance().resumeUploadingTasksForLimitedNetwork();
    }
    void resumeAllUploadInterruptTasks() override
    {
        if (UploadManager::exists())
            UploadManager::getInstance().resumeAllInterruptTasks();
    }
    bool hasLargeDownloadTasks(bool album) override
    {
        return DownloadManager::exists()
            && DownloadManager::shared().hasLargeFileTasks(album ? DownloadType::album : DownloadType::storage);
    }
    std::pair<bool, bool> hasInterruptDownloadTasks(bool album) override
    {
        if (!DownloadManager::exists())
            return {false, false};
        const QList<bool> answer = album ? DownloadManager::shared().hasInterruptDownloadToAlbumTask()
                                         : DownloadManager::shared().hasInterruptDownloadToStorageTask();
        return {answer.value(0), answer.value(1)};
    }
    void interruptLargeFileTasks() override
    {
        if (DownloadManager::exists())
            DownloadManager::shared().interruptLargeFileTasks();
    }
    void resumeAllDownloadInterruptTasks() override
    {
        if (DownloadManager::exists())
            DownloadManager::shared().resumeAllInterruptTasks();
    }
};
}  // namespace

MobileDataTransfers *MobileDataTransfers::current()
{
    if (slot())
        return slot().get();
    static ManagerTransfers s_managers;
    return &s_managers;
}
