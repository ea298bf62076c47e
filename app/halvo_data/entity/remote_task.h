#pragma once

#include <core/file_types/file_types.h>

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class LoginState;

// A copy task's state; the server's texts map onto it in any letter case.
enum class RemoteTaskStatus { init, executing, success, fail };

/**
 * One copy of a recording into the NAS, as the task list gives it. Read-only once built; the two
 * text caches keep only a found value. Tasks are ordered within their own list only: finished
 * ones failed first, then the most recently updated; unfinished ones running first, then the
 * newest.
 */
class RemoteTask
{
public:
    // "PROCESSING", "SUCCESS" and "FAIL" in any case; anything else, or nothing, is init.
    static RemoteTaskStatus parseFrom(const std::optional<QString> &state);
    // None (and the reason) when a member has the wrong type; "fileSize" never refuses.
    static std::optional<RemoteTask> fromJson(const QVariantMap &json, QString *error = nullptr);

    bool isFinished() const { return state == RemoteTaskStatus::success || state == RemoteTaskStatus::fail; }
    // Orders two tasks of the same list; a strict weak order.
    static bool before(const RemoteTask &a, const RemoteTask &b);

    std::optional<QString> formatSize() const;
    std::optional<QString> simpleUpdated() const;
    // The copy's path on the NAS: the folder, then the name ("/" + name without a folder).
    QString nasFilePath() const;
    std::optional<FileType> fileType() const;
    QString thumbnailKey() const;
    // The transfer server's address of the NAS copy, with a file token asked for `login`'s user.
    QCoro::Task<QString> nasFileDownloadURL(LoginState *login) const;
    QString toString() const;

    RemoteTaskStatus state = RemoteTaskStatus::init;
    std::optional<QString> fileName;
    std::optional<QString> nasPath;
    std::optional<QString> fileIcon;
    std::optional<QString> fileDate;
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;
    std::optional<qint64> fileSize;
    std::optional<qint64> taskId;

private:
    mutable std::optional<QString> m_formatSize;
    mutable std::optional<QString> m_simpleUpdated;
};
