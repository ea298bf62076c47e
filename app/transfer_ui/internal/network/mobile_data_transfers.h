#pragma once

#include <memory>
#include <utility>

/**
 * What the mobile-data policy asks of the upload and download managers: which transfers a change
 * of network concerns, and how to pause, interrupt and resume them. Unless another is installed,
 * the adapter is the signed-in session's, over that session's upload and download managers; with
 * nobody signed in there is none, so nothing is concerned and nothing is touched.
 * Pairs answer (any interrupted, any interrupted over 1,000,000,000 bytes).
 */
class MobileDataTransfers
{
public:
    virtual ~MobileDataTransfers() = default;

    virtual bool has1GSizeUploadingTasks() = 0;
    virtual std::pair<bool, bool> hasUploadInterruptTasks() = 0;
    virtual void pauseUploadingTasksForLimitedNetwork() = 0;
    virtual void resumeUploadingTasksForLimitedNetwork() = 0;
    virtual void resumeAllUploadInterruptTasks() = 0;

    virtual bool hasLargeDownloadTasks(bool album) = 0;
    virtual std::pair<bool, bool> hasInterruptDownloadTasks(bool album) = 0;
    virtual void interruptLargeFileTasks() = 0;
    virtual void resumeAllDownloadInterruptTasks() = 0;

    // The installed adapter, else the current session's; none signed out.
    static MobileDataTransfers *current();
    static void install(std::shared_ptr<MobileDataTransfers> transfers) { slot() = std::move(transfers); }

private:
    static std::shared_ptr<MobileDataTransfers> &slot()
    {
        static std::shared_ptr<MobileDataTransfers> s_transfers;
        return s_transfers;
    }
};
