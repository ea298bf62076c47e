#pragma once

#include <QCoroTask>
#include <QString>

// Object-storage upload entry of the avatar page; uploads nothing yet.
class QobUploadManager
{
public:
    static QobUploadManager &shared();
    // Waits half a second and answers the empty text.
    QCoro::Task<QString> uploadLocal(QString localPath);

private:
    QobUploadManager() = default;
};
