/*
 * Answers the policy's questions about running and interrupted transfers from plain fields, and
 * appends its pause, interrupt and resume calls to one list, so a test can check which calls were
 * made and how uploads and downloads were ordered. Questions leave no trace in the list. No call
 * changes an answer either: a flag set by a test holds until the test changes it.
 */
#pragma once

#include <transfer_ui/internal/network/mobile_data_transfers.h>

#include <QStringList>

// The managers' answers as a test sets them, and the calls the policy made, in order.
struct ScriptedTransfers : MobileDataTransfers
{
    bool largeUpload = false;
    bool largeStorage = false;
    bool largeAlbum = false;
    std::pair<bool, bool> uploadInterrupted{false, false};
    std::pair<bool, bool> storageInterrupted{false, false};
    std::pair<bool, bool> albumInterrupted{false, false};
    QStringList calls;

    bool has1GSizeUploadingTasks() override { return largeUpload; }
    std::pair<bool, bool> hasUploadInterruptTasks() override { return uploadInterrupted; }
    void pauseUploadingTasksForLimitedNetwork() override { calls << QStringLiteral("pauseUploads"); }
    void resumeUploadingTasksForLimitedNetwork() override { calls << QStringLiteral("resumeLimitedUploads"); }
    void resumeAllUploadInterruptTasks() override { calls << QStringLiteral("resumeInterruptedUploads"); }
    bool hasLargeDownloadTasks(bool album) override { return album ? largeAlbum : largeStorage; }
    std::pair<bool, bool> hasInterruptDownloadTasks(bool album) override
    {
        return album ? albumInterrupted : storageInterrupted;
    }
    void interruptLargeFileTasks() override { calls << QStringLiteral("interruptDownloads"); }
    void resumeAllDownloadInterruptTasks() override { calls << QStringLiteral("resumeDownloads"); }
};
