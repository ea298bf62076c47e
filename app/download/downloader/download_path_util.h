#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

/**
 * Where downloads live on the phone: one folder for every download ("Download" under the
 * documents folder), found once per process and then reused, even across logouts.
 */
class DownloadPathUtil
{
public:
    static QCoro::Task<QString> getDownloadDirPath();
    // The folder, "/", and the name; separators and NUL in the name become "_", and "." or ".."
    // alone become "_", so the path always stays inside the folder.
    static QCoro::Task<QString> getDownloadFilePath(QString localFileName);
    static QString safeFileName(const QString &name);
    // Creates the folder when it is missing; false when it cannot be created.
    static QCoro::Task<bool> createPathIfNeeded();

    // Forgets the folder (tests that move the documents folder).
    static void resetForTest();
};
